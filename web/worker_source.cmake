# cmake -DMODULE=... -DFFLATE=... -DWORKER=... -DSAMPLE=... -DOUTPUT=... -P worker_source.cmake
#
# Writes OUTPUT, a script that sets self.mavoWorkerSource to the text of
# MODULE, FFLATE and WORKER, one after the other, as a template literal: a
# backslash, a backquote and "${" are escaped, everything else is kept as it
# is.  It also sets self.mavoSample to the sample listing SAMPLE, its name
# and its bytes in hexadecimal, for the page's "Try the sample".
file(READ ${MODULE} module_text)
file(READ ${FFLATE} fflate_text)
file(READ ${WORKER} worker_text)
set(text "${module_text}\n${fflate_text}\n${worker_text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "`" "\\`" text "${text}")
string(REPLACE "\${" "\\\${" text "${text}")
file(READ ${SAMPLE} sample_hex HEX)
get_filename_component(sample_name ${SAMPLE} NAME)
file(WRITE ${OUTPUT}.part
     "// The source text of the page's worker: MAVO compiled to WebAssembly,\n"
     "// the zip library, then the worker's own code; and the sample listing.\n"
     "// Made by the build; do not edit.\n"
     "self.mavoWorkerSource = `${text}`;\n"
     "self.mavoSample = { name: '${sample_name}', hex: '${sample_hex}' };\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
