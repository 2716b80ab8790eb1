# cmake -DMODULE=... -DWORKER=... -DOUTPUT=... -P worker_source.cmake
#
# Writes OUTPUT, a script that sets self.mavoWorkerSource to the text of
# MODULE followed by WORKER, as a template literal: a backslash, a backquote
# and "${" are escaped, everything else is kept as it is.
file(READ ${MODULE} module_text)
file(READ ${WORKER} worker_text)
set(text "${module_text}\n${worker_text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "`" "\\`" text "${text}")
string(REPLACE "\${" "\\\${" text "${text}")
file(WRITE ${OUTPUT}.part
     "// The source text of the page's worker: MAVO compiled to WebAssembly,\n"
     "// then the worker's own code.  Made by the build; do not edit.\n"
     "self.mavoWorkerSource = `${text}`;\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
