#pragma once

// Standard input, output or error that the caller left closed (quorrelctl
// export - >&-) is opened on /dev/null the wrong way round: standard input
// for writing only, output and error for reading only. Every read or write
// on them then fails as it would on a closed descriptor, while no file the
// program opens later (the simulated memory file, the device's node) can
// take their number and receive what was meant for standard output.
// Called first thing, before anything is opened.
void ReserveClosedStandardStreams();
