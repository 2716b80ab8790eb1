// Linked into the page's module, inside its factory: the WebAssembly is
// compiled once, by the first call or by whoever passes `compiled`, and
// every call makes a new instance of it, with its own memory and files.
Module['instantiateWasm'] = function (imports, receive) {
  var compiled = Module['compiled'] || new WebAssembly.Module(getBinary(wasmBinaryFile));
  Module['compiled'] = compiled;
  var instance = new WebAssembly.Instance(compiled, imports);
  receive(instance, compiled);
  return instance.exports;
};

// For a read that waits for its bytes: asyncify's sleep (START is given the
// function that takes the tool's stack up again; null ends the taking up),
// whether the tool is taking its stack up now, whether a run waits, and
// the end of a run that waited (its exit status).
Module['sleep'] = function (start) { return Asyncify.handleSleep(start); };
Module['resuming'] = function () { return Asyncify.state === Asyncify.State.Rewinding; };
Module['waiting'] = function () { return Asyncify.currData !== null; };
Module['whenDone'] = function () { return Asyncify.whenDone(); };
