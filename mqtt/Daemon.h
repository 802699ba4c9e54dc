#pragma once

// quorrel-mqtt: reads its configuration (exit status 2 when it cannot run
// with it), connects to the broker and publishes the power supply's status
// until SIGTERM, SIGINT or SIGHUP, then says "offline" and exits with 0. A
// lost broker or device never ends it.
int RunDaemon(int argc, char** argv);
