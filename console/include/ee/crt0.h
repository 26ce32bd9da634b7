// The program's entry.  The stand-in owns the host process's main: it reads
// its own options, sets up the host front end and then calls the game's entry,
// ee_main, with the arguments that are left, as the console's start-up code
// calls the game's main.  Its return value is the process's exit status.
#pragma once

int ee_main(int argc, char** argv);

// The file every disc of the game holds, as the disc names it
// ("\FOLDER\NAME.EXT;1"); defined by the game beside ee_main.  A --disc
// folder without it is refused before the game starts.
extern const char ee_disc_file[];

// The smallest heap arena (--ee-heap-mib) the game runs in, in MiB; defined
// by the game beside ee_main.  A smaller arena is refused before the game
// starts.
extern const unsigned ee_heap_least_mib;
