// Pushing a dropped impulse-response file to the editor in base64 chunks that each decode alone.

export const CHUNK_BYTES = 196608;            // 3 x 65536: no padding but in the last chunk
export const MAX_DROP_BYTES = 104857600;      // the most the editor collects; refused before reading
const SLICE = 8192;

export function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += SLICE) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE));
  }
  return btoa(text);
}

// Uploads run one after another: a second drop waits for the running one, so the editor never
// sees two transfers interleaved.
export function createUploader(bridge, onInfo) {
  let queue = Promise.resolve();
  async function send(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    await bridge.irBegin();
    for (let offset = 0; offset < bytes.length; offset += CHUNK_BYTES) {
      await bridge.irChunk(toBase64(bytes.subarray(offset, offset + CHUNK_BYTES)));
    }
    onInfo(await bridge.irCommit(file.name));
  }
  return function uploadIR(file) {
    if (!bridge || !file || file.size > MAX_DROP_BYTES) return queue;
    queue = queue.then(() => send(file), () => send(file));
    return queue;
  };
}
