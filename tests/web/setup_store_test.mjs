// What the page remembers (web/setup_store.js): the set-up and the room
// server in the browser's storage, nothing where the browser refuses it;
// worm 1's keys read from a set-up.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {makeStore, wormOneKeys} from '../../web/setup_store.js';

// The browser's storage: a map, full once it holds limit entries.
function storage(limit) {
  const items = new Map();
  return {
    items: items,
    getItem: function (key) { return items.has(key) ? items.get(key) : null; },
    setItem: function (key, value) {
      if (!items.has(key) && items.size >= limit) throw new Error('the quota is exceeded');
      items.set(key, String(value));
    },
  };
}

test('the set-up and the room server are remembered under their keys', function () {
  const kept = storage(2);
  const store = makeStore(function () { return kept; });
  assert.equal(store.setup(), null);
  assert.equal(store.server(), '');
  assert.equal(store.keepSetup('worm1.enabled = 1\n'), null);
  store.keepServer('play.example.org:7471');
  assert.equal(store.setup(), 'worm1.enabled = 1\n');
  assert.equal(store.server(), 'play.example.org:7471');
  assert.deepEqual([...kept.items.keys()].sort(), ['kivo.server', 'kivo.setup']);
});

test('storage the browser refuses remembers nothing and says so', function () {
  const refused = makeStore(function () { throw new Error('the storage is off for this site'); });
  assert.equal(refused.setup(), null);
  assert.equal(refused.server(), '');
  assert.equal(refused.keepSetup('worm1.enabled = 1\n'),
               'The set-up cannot be remembered in this browser: the storage is off for this site');
  refused.keepServer('play.example.org');
  const full = makeStore(function () { return storage(0); });
  assert.equal(full.keepSetup('x'),
               'The set-up cannot be remembered in this browser: the quota is exceeded');
});

test('worm 1\'s keys come from the set-up, the arrows where it names none', function () {
  const cases = [
    [null, [203, 205]],
    ['', [203, 205]],
    ['worm1.left = 30\nworm1.right = 32\n', [30, 32]],
    ['  worm1.right=44\n', [203, 44]],
    // Another worm's keys, a key of 0 (none) and a line cut short are no
    // keys of worm 1.
    ['worm2.left = 30\nworm1.left = 0\nworm1.right =\n', [203, 205]],
  ];
  for (const [setup, keys] of cases) assert.deepEqual(wormOneKeys(setup), keys, setup);
});
