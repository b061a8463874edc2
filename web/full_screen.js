// Full screen: the browser's Esc leaves it unless the page holds the
// keyboard (Keyboard Lock, in Chromium); then Esc reaches the game and
// leaving takes a long press of Esc. In full screen with the keyboard held,
// Esc reaches the game only once it is let go while still in full screen,
// so the press that leaves it never ends a match.
import {tapGameKey} from './game_keys.js';

// page: box (what goes full screen), canvas (the picture that takes the
// keys), button, showNote(text, seconds).
export function setUpFullScreen(page) {
  const canvas = page.canvas;
  page.button.addEventListener('click', function () {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (page.box.requestFullscreen) {
      page.box.requestFullscreen().then(function () {
        if (navigator.keyboard && navigator.keyboard.lock)
          return navigator.keyboard.lock(['Escape']).then(function () {
            page.showNote('Full screen: hold Esc to leave it.', 5);
          });
        page.showNote('Full screen: Esc leaves it (the game\'s Esc works in the window).', 5);
      }).catch(function (error) {
        page.showNote('Full screen is not allowed here: ' + error.message, 5);
      });
    }
    canvas.focus();
  });
  document.addEventListener('fullscreenchange', function () {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock)
      navigator.keyboard.unlock();
  });

  const escape = {down: false};
  window.addEventListener('keydown', function (event) {
    if (event.code !== 'Escape' || event.target !== canvas || !event.isTrusted) return;
    if (!document.fullscreenElement && !escape.down) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    escape.down = true;
  }, true);
  window.addEventListener('keyup', function (event) {
    if (event.code !== 'Escape' || !event.isTrusted || !escape.down) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    escape.down = false;
    if (document.fullscreenElement) tapGameKey(canvas, 'Escape');
  }, true);
  document.addEventListener('fullscreenchange', function () {
    if (!document.fullscreenElement && escape.down) escape.down = 'left';
  });
}
