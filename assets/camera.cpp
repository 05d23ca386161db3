/*
 * Starts the one shared camera at the origin, unrotated and motionless.
 */
#include "assets/camera.h"

CameraState g_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
