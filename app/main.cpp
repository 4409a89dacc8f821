/*
 * Process entry point: passes the arguments to run_app and returns its result.
 */
#include "app/app_main.h"

int main(int argc, char **argv)
{
    return run_app(argc, argv);
}
