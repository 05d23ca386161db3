// Writers of the default data set. Each takes the output folder and returns
// 1 on success, 0 after printing why on standard error.
#pragma once
#include <string>
