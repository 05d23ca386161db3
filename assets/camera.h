// The camera of the last rendered view. The scene renderer writes it; model
// level of detail and the engine sound listener read it, so it lives down here.
#pragma once

struct CameraState {
    float position[3];  // feet
    float rotation[9];  // row-major; columns are the view's x, y, z axes in world space
    float velocity[3];  // feet per second
};

extern CameraState g_camera;
