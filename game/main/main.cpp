// The vendril program: everything lives in the game library, so that tests
// can drive the pieces.
#include "game/app.h"

int main(int argc, char **argv)
{
    return app_main(argc, argv);
}
