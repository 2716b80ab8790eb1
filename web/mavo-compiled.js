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
