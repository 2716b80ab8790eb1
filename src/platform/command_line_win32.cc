// Windows only.  Some builds of the MinGW-w64 C runtime expand wildcards in
// the command line before main sees it; the tool takes its argument as typed,
// as it does everywhere else ("*.TOC" is a name, and names no file).
extern "C" {
int _dowildcard = 0;
}
