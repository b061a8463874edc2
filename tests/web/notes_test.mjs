// The page's own words (web/notes.js): the line of help, the loading
// notice, the room as the session's status line tells it, and why a run in
// a room ended.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {escapeHtml, hintHtml, leftRoomMessage, machinesText, progressHtml, readStatus,
        wormText} from '../../web/notes.js';

test('the line of help says what the screen takes', function () {
  const cases = [
    [{touch: false, title: false, match: false}, ''],
    [{touch: false, title: true, match: false}, /^<kbd>Esc<\/kbd> starts\..*<kbd>C<\/kbd> for the computer\.$/],
    [{touch: false, title: true, match: true}, /<kbd>Num Lock<\/kbd> pauses, <kbd>Esc<\/kbd> ends the match/],
    [{touch: true, title: false, match: false}, ''],
    [{touch: true, title: true, match: false}, 'Tap the picture to start.'],
    [{touch: true, portrait: true, title: true, match: true}, /^The buttons under the picture/],
    [{touch: true, portrait: false, title: true, match: true}, /^Touch the left or right half/],
  ];
  for (const [shown, expected] of cases) {
    if (typeof expected === 'string') assert.equal(hintHtml(shown), expected, JSON.stringify(shown));
    else assert.match(hintHtml(shown), expected, JSON.stringify(shown));
  }
});

test('the loading notice counts what came against what is known', function () {
  // Sizes not yet known of every file: no total, a progress bar that waits.
  assert.equal(progressHtml({loaded: 2048, total: 4096, files: 3, known: 2}),
               'Loading KIVO&hellip; 2 KB<br><progress max="1"></progress>');
  assert.equal(progressHtml({loaded: 2048, total: 10240, files: 2, known: 2}),
               'Loading KIVO&hellip; 2 of 10 KB<br><progress max="10240" value="2048"></progress>');
  assert.equal(progressHtml({loaded: 0, total: 0, files: 0, known: 0}),
               'Loading KIVO&hellip; 0 KB<br><progress max="1"></progress>');
});

test('the session\'s status line tells the room', function () {
  const cases = [
    ['room Z2KX9H - machine 1',
     {code: 'Z2KX9H', self: 1, company: '', worm: null, waiting: ''}],
    ['room Z2KX9H - machine 2 with machines 1, 3 - your worm: 3 (Left/Right arrows)',
     {code: 'Z2KX9H', self: 2, company: 'machines 1, 3',
      worm: {number: '3', keys: 'Left/Right arrows'}, waiting: ''}],
    ['room Z2KX9H - machine 1 with machine 2 - waiting for machine 2 (its connection is slow)',
     {code: 'Z2KX9H', self: 1, company: 'machine 2', worm: null,
      waiting: 'machine 2 (its connection is slow)'}],
    ['', {code: null, self: null, company: null, worm: null, waiting: ''}],
    [null, {code: null, self: null, company: null, worm: null, waiting: ''}],
  ];
  for (const [line, expected] of cases) assert.deepEqual(readStatus(line), expected, line);
});

test('who is in the room, and the worm this machine steers', function () {
  assert.equal(machinesText(1, '', ''), 'In the room: machine 1 (this one).');
  assert.equal(machinesText(1, 'machine 2', ''), 'In the room: machine 1 (this one), machine 2.');
  assert.equal(machinesText(2, 'machines 1, 3', 'the room server'),
               'In the room: machine 2 (this one), machine 1, machine 3; waiting for the room ' +
               'server.');
  assert.equal(wormText({number: '1', keys: 'Left/Right arrows'}),
               'You steer worm 1 (Left/Right arrows), marked "YOU" on the title.');
  assert.equal(wormText(null), '');
});

test('why a run in a room ended, in the program\'s words', function () {
  const cases = [
    // The session's last word first, then its last error line, then the status.
    ['the room server closed the connection\n(the server is shutting down)', 'kivo: other', 3,
     'Online play ended: The room server closed the connection (the server is shutting down).'],
    ['', 'kivo: cannot join 127.0.0.1:9: no answer', 4,
     'Online play ended: Cannot join 127.0.0.1:9: no answer.'],
    ['', '', 4, 'Online play ended: Status 4.'],
    ['The game stopped!', '', 1, 'Online play ended: The game stopped!'],
  ];
  for (const [word, error, status, expected] of cases)
    assert.equal(leftRoomMessage(word, error, status), expected);
});

test('text goes into the notice as text', function () {
  assert.equal(escapeHtml('<b>"a" & b</b>'), '&lt;b&gt;&quot;a&quot; &amp; b&lt;/b&gt;');
});
