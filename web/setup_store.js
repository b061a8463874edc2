// What the page remembers in the browser's storage: the set-up (the lines
// of the set-up file, kivo.setup) and the room server last named
// (kivo.server). Storage the browser refuses remembers nothing.
const SETUP_KEY = 'kivo.setup';
const SERVER_KEY = 'kivo.server';

// The game's key codes of a first run's worm 1: the Left and Right arrows.
const FIRST_RUN_KEYS = [203, 205];

// storage() gives the browser's storage (a browser may refuse even that).
export function makeStore(storage) {
  const get = function (key) {
    try {
      return storage().getItem(key);
    } catch (error) {
      return null;
    }
  };
  return {
    // The remembered set-up, or null.
    setup: function () { return get(SETUP_KEY); },
    // Remembers the set-up; what went wrong, or null.
    keepSetup: function (text) {
      try {
        storage().setItem(SETUP_KEY, text);
        return null;
      } catch (error) {
        return 'The set-up cannot be remembered in this browser: ' + error.message;
      }
    },
    // The room server as last typed, or ''.
    server: function () { return get(SERVER_KEY) || ''; },
    keepServer: function (text) {
      try {
        storage().setItem(SERVER_KEY, text);
      } catch (error) {
        // remembered for this visit only
      }
    },
  };
}

// Worm 1's two keys in a set-up (codes of the game's key table), left then
// right; a first run's arrows for a key it does not name.
export function wormOneKeys(setup) {
  return FIRST_RUN_KEYS.map(function (code, side) {
    const line = new RegExp('^\\s*worm1\\.' + (side ? 'right' : 'left') + '\\s*=\\s*(\\d+)', 'm')
                   .exec(setup || '');
    return line && Number(line[1]) > 0 ? Number(line[1]) : code;
  });
}
