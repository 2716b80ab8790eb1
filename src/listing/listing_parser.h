// Reads a track listing into track_table.
#ifndef MAVO_LISTING_LISTING_PARSER_H
#define MAVO_LISTING_LISTING_PARSER_H

#include <cstdint>

/// Fills track_table from the listing at PATH and gives the track number of
/// the last track line stored: -1 when the listing cannot be opened or holds
/// no track line after its header line.
int16_t read_track_listing(const char* path);

#endif  // MAVO_LISTING_LISTING_PARSER_H
