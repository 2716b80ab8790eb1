/*
 * Gives the shared table its storage, zeroed before any code runs.
 */
#include "listing/track_table.h"

TRACKREC track_table[TRACK_SLOTS];
