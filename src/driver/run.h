// The comparison run: from the command line to the exit status.
#pragma once

// The whole program: banner, argument check, data directory, dictionary,
// then the comparison. Returns the exit status (1 after a complete run).
int QuorelMain(int argc, char** argv);
