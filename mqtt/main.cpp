/*
 * Passes the command line to RunDaemon, whose result becomes the exit status.
 */
#include "mqtt/Daemon.h"

int main(int argc, char** argv)
{
    return RunDaemon(argc, argv);
}
