// A touch screen steers with touches: in a match the left and right halves
// of the picture (or, held portrait, the two buttons under it) are the two
// keys of this machine's own worm, both at once the Space that leaves a won
// match's last screen; out of a match a tap on the picture is the Esc that
// starts one.
import {gameKey, tapGameKey} from './game_keys.js';

// page: canvas, touch (a touch screen: else touches stay the browser's),
// running() (a run of the program is on), shown (title, match) and
// noticeHidden().
export function makeTouchTurns(page) {
  const canvas = page.canvas, shown = page.shown;
  let turnKeys = ['ArrowLeft', 'ArrowRight'];
  const touching = [new Set(), new Set()]; // pointers down on each side
  const portrait = function () { return document.body.classList.contains('portrait'); };

  function touchSide(side, pointer, down) {
    const held = touching[side].size > 0;
    if (down) touching[side].add(pointer);
    else touching[side].delete(pointer);
    if (held !== touching[side].size > 0) {
      gameKey(canvas, down ? 'keydown' : 'keyup', turnKeys[side]);
      // Both at once are the Space that leaves a won match's last screen.
      if (down && touching[0].size > 0 && touching[1].size > 0) tapGameKey(canvas, 'Space');
    }
  }

  if (page.touch) {
    const taps = new Map(); // pointers down on the picture out of a match
    canvas.addEventListener('pointerdown', function (event) {
      if (!page.running()) return;
      if (shown.match && !portrait()) {
        const area = canvas.getBoundingClientRect();
        touchSide(event.clientX < area.left + area.width / 2 ? 0 : 1, event.pointerId, true);
      } else if (!shown.match && shown.title && page.noticeHidden()) {
        taps.set(event.pointerId, true);
      }
    });
    const lift = function (event) {
      for (let side = 0; side < 2; side++)
        if (touching[side].has(event.pointerId)) touchSide(side, event.pointerId, false);
      if (taps.delete(event.pointerId) && event.type === 'pointerup' && !shown.match &&
          page.noticeHidden()) {
        tapGameKey(canvas, 'Escape');
      }
    };
    for (const type of ['pointerup', 'pointercancel'])
      window.addEventListener(type, lift);
    ['turn-left', 'turn-right'].forEach(function (id, side) {
      const button = document.getElementById(id);
      button.addEventListener('pointerdown', function (event) {
        event.preventDefault();
        if (page.running() && shown.match) touchSide(side, event.pointerId, true);
      });
      button.addEventListener('contextmenu', function (event) { event.preventDefault(); });
    });
  }

  return {
    // The key positions (KeyboardEvent.code) the two sides press.
    setKeys: function (keys) { turnKeys = keys; },
    // Every side let go.
    release: function () {
      for (let side = 0; side < 2; side++)
        for (const pointer of Array.from(touching[side])) touchSide(side, pointer, false);
    },
  };
}
