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

// A read that waits for its bytes: asyncify's sleep (the tool's stack is put
// aside, and taken up again once WAKE is called), whether the tool is
// taking its stack up again now, and the end of a run that waited.
Module['sleep'] = function (start) { return Asyncify.handleSleep(start); };
Module['resuming'] = function () { return Asyncify.state === Asyncify.State.Rewinding; };
Module['waiting'] = function () { return Asyncify.currData !== null; };
Module['whenDone'] = function () { return Asyncify.whenDone(); };
