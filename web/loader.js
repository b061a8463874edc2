// Fetching the program and its files beside the page, with their progress.

// A file name beside the page; nothing that leaves its folder.
export function plainName(name) {
  return /^[A-Za-z0-9_.-]+$/.test(name) && name[0] !== '.';
}

// shown() is called as bytes arrive, with the progress of all the files
// being fetched: bytes arrived (loaded) against their sizes (total) as far
// as they are known (known of files).
export function makeLoader(shown) {
  const progress = {loaded: 0, total: 0, files: 0, known: 0};

  // Bytes of a file beside the page, counted into the progress; null when
  // the host answers 404 and missing is allowed, else an error naming the
  // file.
  async function fetchBytes(url, missingAllowed) {
    progress.files++;
    let response;
    try {
      response = await fetch(url);
    } catch (error) {
      throw new Error(url + ' could not be fetched (' + error.message + ')');
    }
    if (!response.ok) {
      progress.files--;
      if (missingAllowed && response.status === 404) return null;
      throw new Error(url + ' is missing on the server (HTTP ' + response.status +
                      '): the page needs kivo.js, kivo.wasm, room_address.js and data/ beside it');
    }
    const size = Number(response.headers.get('Content-Length')) || 0;
    if (size) {
      progress.total += size;
      progress.known++;
    }
    const parts = [];
    let length = 0;
    const reader = response.body.getReader();
    for (;;) {
      const part = await reader.read();
      if (part.done) break;
      parts.push(part.value);
      length += part.value.length;
      progress.loaded += part.value.length;
      shown(progress);
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  return {
    progress: progress,
    fetchBytes: fetchBytes,

    // The data files (and a test's script, scriptName, as script): a data
    // file the host lacks is left out, and the program says which it
    // misses.
    fetchFiles: async function (scriptName, script) {
      const list = await fetchBytes('data/files.txt');
      const names = new TextDecoder().decode(list).split('\n').filter(plainName);
      const files = {};
      await Promise.all(names.map(async function (name) {
        files['/data/' + name] = await fetchBytes('data/' + name, true);
      }));
      if (scriptName !== null) {
        const bytes = plainName(scriptName) ? await fetchBytes(scriptName, true) : null;
        if (!bytes) throw new Error('script ' + scriptName + ' not found beside the page');
        files[script] = bytes;
      }
      return files;
    },

    // A script of emscripten's beside the page that defines the function
    // factory, which makes an instance of its module; returns factory.
    loadFactory: async function (name, factory) {
      const text = await fetchBytes(name);
      const url = URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
      await new Promise(function (resolve, reject) {
        const script = document.createElement('script');
        script.src = url;
        script.onload = resolve;
        script.onerror = function () { reject(new Error(name + ' could not be run')); };
        document.head.appendChild(script);
      });
      URL.revokeObjectURL(url);
      if (typeof window[factory] !== 'function') throw new Error(name + ' is not part of KIVO');
      return window[factory];
    },

    // The program's compiled module.
    compile: async function (name) {
      const bytes = await fetchBytes(name);
      try {
        return await WebAssembly.compile(bytes);
      } catch (error) {
        throw new Error(name + ' is damaged or not the program (' + error.message + ')');
      }
    },
  };
}
