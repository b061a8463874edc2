// The picture's fit (web/fit.js) in the windows people have: 1:1 on a
// laptop, the height filled where a whole step would leave most of the room
// empty, whole steps on a large screen, the bar folded to the side where
// under the picture it costs a whole step, and the sides of a phone held
// landscape.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {foldedSide, pictureSize, scaleIn, touchSides} from '../../web/fit.js';

// A desktop browser's window of width x height CSS pixels.
function desktop(width, height, ratio) {
  return {touch: false, fullScreen: false, ratio: ratio || 1, windowWidth: width,
          windowHeight: height};
}

test('the scale in the room under the bar', function () {
  const cases = [
    // the window, the room the picture has in it (device pixels), the scale
    {view: desktop(1366, 657), room: [1366, 625], scale: 1},
    {view: desktop(1366, 768), room: [1366, 736], scale: 736 / 480},
    {view: desktop(1920, 1080), room: [1920, 1048], scale: 2},
    {view: desktop(3840, 2160), room: [3840, 2128], scale: 4},
    // A window smaller than the picture: a free fit.
    {view: desktop(600, 400), room: [600, 368], scale: 368 / 480},
    // Too short for 1:1 beside the bar, yet the window has room for it.
    {view: desktop(800, 500), room: [800, 468], scale: 1},
    // A touch screen fills what it has.
    {view: {touch: true, fullScreen: false, ratio: 3, windowWidth: 390, windowHeight: 844},
     room: [390 * 3, 700 * 3], scale: 390 * 3 / 640},
    // Full screen on a 1366x768 screen: a free fit.
    {view: {touch: false, fullScreen: true, ratio: 1, windowWidth: 1366, windowHeight: 768},
     room: [1366, 768], scale: 1.6},
  ];
  for (const c of cases)
    assert.equal(scaleIn(c.room[0], c.room[1], c.view), c.scale, JSON.stringify(c));
});

test('the bar folds to the side only where it costs the picture a whole step', function () {
  const bar = 35;
  const cases = [
    // 1920x993: 1.997 under the bar, 2 beside it with 320 pixels each side.
    {window: [1920, 993], side: 320},
    // Room for the whole step under the bar already.
    {window: [1920, 1080], side: 0},
    // The step gained, but too little room beside the picture for the bar.
    {window: [1400, 993], side: 0},
    // No whole step to gain.
    {window: [1366, 768], side: 0},
  ];
  for (const c of cases) {
    const view = desktop(c.window[0], c.window[1]);
    const box = {width: c.window[0], height: c.window[1] - bar};
    const scale = scaleIn(box.width, box.height, view);
    assert.equal(foldedSide(box, bar, scale, view), c.side, JSON.stringify(c));
  }
});

test('a phone held landscape keeps room for the bar and the panels beside the picture', function () {
  // 844x390 at three device pixels a CSS pixel: the picture the full
  // height, 162 pixels each side.
  const height = scaleIn(844 * 3, 390 * 3, {touch: true, ratio: 3});
  assert.deepEqual(touchSides(844, height, 3), {side: 162, scale: height});
  // A wider picture would leave less than the bar needs: it shrinks.
  const narrow = touchSides(640, 1.2, 1);
  assert.equal(narrow.side, 140);
  assert.equal(narrow.scale, (640 - 280) / 640);
});

test('the picture is a whole number of device pixels', function () {
  assert.deepEqual(pictureSize(2, 1), {width: 1280, height: 960});
  assert.deepEqual(pictureSize(1.997, 1), {width: 1278, height: 958});
  assert.deepEqual(pictureSize(1.5, 2), {width: 480, height: 360});
});
