// The robot line library: the lines riders took, learnt and kept per track.
#pragma once

// 0 with "--nolearn": the learnt lines are not written back.
extern int g_learn_lines;
void lines_set_learning(int on);
