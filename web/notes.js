// The page's own words: the line of help beside the picture, the loading
// notice, what the session's status line says about the room, and why a
// run in a room ended.

// One line of help beside the picture, for the title or a match: short
// enough to stay one line beside the buttons in a 1024 pixel wide window;
// narrower, it takes a second line and the picture the room left. The
// title's line shows once the title is there (the intro takes no keys).
// shown: touch, portrait (a touch screen held so), title, match.
export function hintHtml(shown) {
  if (shown.touch)
    return shown.match
      ? (shown.portrait
        ? 'The buttons under the picture turn your worm; after a win, press both.'
        : 'Touch the left or right half of the picture to turn your worm; after a win, ' +
          'touch both.')
      : shown.title ? 'Tap the picture to start.' : '';
  return shown.match
    ? 'Steer with two keys. <kbd>Num Lock</kbd> pauses, <kbd>Esc</kbd> ends the match; ' +
      'after a win <kbd>Space</kbd> goes on.'
    : shown.title
      ? '<kbd>Esc</kbd> starts. <kbd>&rarr;</kbd> to a worm: <kbd>Space</kbd> for a friend ' +
        '(<kbd>Enter</kbd> sets keys), <kbd>C</kbd> for the computer.'
      : '';
}

// The loading notice: bytes arrived of all the files being fetched, against
// their sizes as far as they are known.
export function progressHtml(progress) {
  const kb = function (n) { return Math.round(n / 1024); };
  const whole = progress.known === progress.files && progress.total > 0;
  return 'Loading KIVO&hellip; ' + kb(progress.loaded) + (whole ? ' of ' + kb(progress.total) : '') +
         ' KB<br><progress max="' + (whole ? progress.total : 1) + '"' +
         (whole ? ' value="' + progress.loaded + '"' : '') + '></progress>';
}

// What the session's status line says ("room CODE - machine N with
// machines 1, 3 - your worm: 1 (Left/Right arrows) - waiting for ..."):
// the room's code, this machine's number and the others in the room (null
// where the line does not say), the worm this machine steers and its keys
// (null when none), and what the game waits for ('' for nothing).
export function readStatus(line) {
  line = line || '';
  const code = /^room ([A-Z0-9]+)/.exec(line);
  const self = / - machine (\d)( with (machines? \d(, \d)*))?/.exec(line);
  const worm = / - your worm: (\d) \(([^)]*)\)/.exec(line);
  const waiting = line.indexOf(' - waiting for ');
  return {code: code ? code[1] : null, self: self ? Number(self[1]) : null,
          company: self ? self[3] || '' : null,
          worm: worm ? {number: worm[1], keys: worm[2]} : null,
          waiting: waiting >= 0 ? line.slice(waiting + 15) : ''};
}

// Who is in the room, and what the game waits for: company as the status
// line names the others ("machines 1, 3").
export function machinesText(self, company, waiting) {
  return 'In the room: machine ' + self + ' (this one)' +
         (company ? ', ' + company.replace(/^machines? /, 'machine ').replace(/, /g, ', machine ')
                  : '') +
         (waiting ? '; waiting for ' + waiting : '') + '.';
}

// The worm this machine steers in a room.
export function wormText(worm) {
  return worm ? 'You steer worm ' + worm.number + ' (' + worm.keys + '), marked "YOU" on the title.'
              : '';
}

// Why the run in a room ended, in the program's words: its last word in
// the session, else its last line on the error output, else its status.
export function leftRoomMessage(lastWord, lastError, status) {
  let why = lastWord || lastError.replace(/^kivo: /, '') || 'status ' + status;
  why = why.replace(/\s+/g, ' ').trim();
  why = why.charAt(0).toUpperCase() + why.slice(1);
  return 'Online play ended: ' + why + (/[.!]$/.test(why) ? '' : '.');
}

export function escapeHtml(text) {
  return text.replace(/[&<>"]/g, function (c) {
    return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'}[c];
  });
}
