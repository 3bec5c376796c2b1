// The player page's sound: an AudioWorkletNode whose processor
// (worklet.js) renders with tramuxm in the audio thread. Used by the page
// with an AudioContext, and by tests with an OfflineAudioContext.

/**
 * Adds the processor to context and makes a node playing into its
 * destination. wasm is the compiled WebAssembly (tramuxm.wasmModule).
 * Resolves once the processor can take messages; send(message) posts one
 * and, for a load, resolves when it is done (or rejects with the reason).
 */
export async function createPlayerNode(context, wasm, onMessage) {
  await context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
  const node = new AudioWorkletNode(context, 'tramuxm', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { wasm },
  });
  node.connect(context.destination);
  let nextId = 1;
  const waiting = new Map();
  let readyResolve, readyReject;
  const ready = new Promise((resolve, reject) => { readyResolve = resolve; readyReject = reject; });
  node.port.onmessage = ({ data }) => {
    if (data.type === 'ready') readyResolve();
    if (data.type === 'loaded' && waiting.has(data.id)) {
      waiting.get(data.id).resolve();
      waiting.delete(data.id);
    }
    if (data.type === 'failed') {
      readyReject(new Error(data.message));
      for (const { reject } of waiting.values()) reject(Object.assign(new Error(data.message), { code: data.code }));
      waiting.clear();
    }
    onMessage?.(data);
  };
  await ready;
  return {
    node,
    send(message, transfer = []) {
      if (message.type !== 'load') {
        node.port.postMessage(message, transfer);
        return Promise.resolve();
      }
      const id = nextId++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        node.port.postMessage({ ...message, id }, transfer);
      });
    },
  };
}
