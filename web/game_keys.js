// Keys the page presses for the player, as the game's own key events on the
// picture.
export function gameKey(canvas, type, code) {
  canvas.dispatchEvent(new KeyboardEvent(type, {code: code, key: code, bubbles: true,
                                                cancelable: true}));
}

// A press held a tenth of a second, as a quick press of a key is, so the
// game sees it down.
export function tapGameKey(canvas, code) {
  gameKey(canvas, 'keydown', code);
  setTimeout(function () { gameKey(canvas, 'keyup', code); }, 100);
}
