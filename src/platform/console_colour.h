// Colour in a Windows console window.
#ifndef MAVO_PLATFORM_CONSOLE_COLOUR_H
#define MAVO_PLATFORM_CONSOLE_COLOUR_H

/// On Windows, when standard error is a console window, asks it to interpret
/// the ECMA-48 sequences written to it (the banner's colours) rather than
/// show them as text.  Nothing changes where the console refuses, where
/// standard error is a file or a pipe, or on any other system, whose
/// terminals interpret them anyway.  The bytes written are never touched.
void enable_console_colour();

#endif  // MAVO_PLATFORM_CONSOLE_COLOUR_H
