// What the tool asks of its process, set up once before anything else.
#ifndef MAVO_PLATFORM_PROCESS_H
#define MAVO_PLATFORM_PROCESS_H

/// The first call of a run.  A write to a reader that has gone or past a
/// file-size limit then fails like any other write, instead of ending the
/// process with a signal; SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows, a
/// console's Ctrl-C and Ctrl-Break) first remove the temporary file that is
/// being written, then end the process as they would have.  A signal that
/// was ignored when the process started (nohup, a shell's background job)
/// stays ignored.  On Windows, a console window on standard error is asked
/// to interpret the banner's ECMA-48 colour sequences rather than show them
/// as text; the bytes written are never touched.
void prepare_process();

/// Just before the open that makes a temporary file: an ending signal that
/// comes before the open has answered waits for that answer, one of the
/// two calls below, and then ends the process.
void making_temporary_file();

/// The open made NAME, in the folder open as FOLDER (not used where names
/// are whole, as on Windows): until forget_temporary_file it is the file
/// that an ending signal removes.  At most one at a time; NAME must fit in
/// PATH_MAX bytes.
void remember_temporary_file(int folder, const char* name);

/// No temporary file: the open failed, or the file is renamed or removed.
void forget_temporary_file();

#endif  // MAVO_PLATFORM_PROCESS_H
