// The picture's fit in the page. The picture is 4:3 as on a monitor,
// whatever its mode (640x480 or the intro's 320x200), measured in device
// pixels: never below 1:1 where the window has room for it, and by whole
// steps above it unless a whole step would leave more than half of the area
// a free fit would take. The bar under the picture folds to its side where
// it would cost the picture a whole step (1920x993: 2 beside it, 1.997 under
// it) and the side has room for it, and on a touch screen held landscape;
// held portrait, the picture takes the screen's width and the turn buttons
// go under it.
export const SCREEN_W = 640, SCREEN_H = 480;
const SIDE_BAR_MIN = 150; // CSS pixels beside the picture for the folded bar
const TOUCH_SIDE_MIN = 140; // and on a touch screen held landscape

// The picture's scale in width x height device pixels. view: touch (a touch
// screen), fullScreen, ratio (device pixels a CSS pixel), windowWidth and
// windowHeight (the window's inner size in CSS pixels).
export function scaleIn(width, height, view) {
  if (!view.touch && !view.fullScreen && view.windowWidth * view.ratio >= SCREEN_W &&
      view.windowHeight * view.ratio >= SCREEN_H) {
    width = Math.max(width, SCREEN_W);
    height = Math.max(height, SCREEN_H);
  }
  const free = Math.min(width / SCREEN_W, height / SCREEN_H);
  const whole = Math.floor(free);
  return view.touch || !(whole >= 1 && (whole / free) * (whole / free) >= 0.5) ? free : whole;
}

// Where the bar would take a whole step from the picture under it: the
// width of the side it folds to (CSS pixels), or 0 where it stays under.
// box is the picture's room under the bar, barHeight the bar's, in CSS
// pixels; scale the picture's there.
export function foldedSide(box, barHeight, scale, view) {
  const folded = scaleIn(box.width * view.ratio, (box.height + barHeight) * view.ratio, view);
  const side = (box.width - SCREEN_W * folded / view.ratio) / 2;
  return Math.floor(folded) > scale && Math.floor(folded) === folded && side >= SIDE_BAR_MIN
    ? Math.floor(side) : 0;
}

// A touch screen held landscape: the sides of the picture, each at least
// TOUCH_SIDE_MIN wide (the bar on one, the panels on the other), and the
// picture's scale between them.
export function touchSides(boxWidth, scale, ratio) {
  const side = (boxWidth - SCREEN_W * scale / ratio) / 2;
  if (side >= TOUCH_SIDE_MIN) return {side: Math.floor(side), scale: scale};
  return {side: TOUCH_SIDE_MIN, scale: (boxWidth - 2 * TOUCH_SIDE_MIN) * ratio / SCREEN_W};
}

// The picture's size in CSS pixels at a scale.
export function pictureSize(scale, ratio) {
  return {width: Math.floor(SCREEN_W * scale) / ratio, height: Math.floor(SCREEN_H * scale) / ratio};
}

// Fits the page's picture into its window: page holds body, box (the
// picture's room), bar, canvas, touch, and panelOpen() (a panel under the
// picture is open).
export function fitPicture(page) {
  const body = page.body, box = page.box, bar = page.bar, canvas = page.canvas;
  const view = {touch: page.touch, fullScreen: !!document.fullscreenElement,
                ratio: window.devicePixelRatio || 1, windowWidth: innerWidth,
                windowHeight: innerHeight};
  const room = function () {
    return scaleIn(box.clientWidth * view.ratio, box.clientHeight * view.ratio, view);
  };
  const sideBar = function (side) {
    body.classList.add('side');
    body.style.setProperty('--side', side + 'px');
    bar.style.width = 'var(--side)';
  };
  box.style.minHeight = '';
  body.classList.toggle('portrait', page.touch && innerHeight > innerWidth);
  body.classList.remove('side');
  bar.style.width = '';
  let scale = room();
  if (page.touch && innerWidth > innerHeight) {
    body.classList.add('side');
    const sides = touchSides(box.clientWidth, room(), view.ratio);
    scale = sides.scale;
    sideBar(sides.side);
  } else if (!view.fullScreen && !page.panelOpen()) {
    const side = foldedSide({width: box.clientWidth, height: box.clientHeight}, bar.offsetHeight,
                            scale, view);
    if (side) {
      sideBar(side);
      scale = room();
    }
  }
  const size = pictureSize(scale, view.ratio);
  canvas.style.width = size.width + 'px';
  canvas.style.height = size.height + 'px';
  // With the help and the console open the page may scroll rather than
  // the picture shrink.
  box.style.minHeight = canvas.style.height;
}
