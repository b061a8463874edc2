// The page around the program: it fetches the program and its data files
// (with progress), runs the program in a fresh instance for every run (a
// run that ended in order starts again at once, without the intro, with
// the set-up it left), keeps the set-up in the browser's local storage,
// scales the screen, owns the audio context, and says what went wrong.
// Online, a run plays in a room on a room server (online.js). For tests it
// runs the headless PC driven by a script beside it
// (?script=NAME&cpu=N, in the room of the link when there is one) and
// leaves the run's files in window.kivoRun.
import {makeAudio} from './audio.js';
import {fitPicture, SCREEN_W, SCREEN_H} from './fit.js';
import {setUpFullScreen} from './full_screen.js';
import {makeLoader} from './loader.js';
import {escapeHtml, hintHtml, leftRoomMessage, progressHtml} from './notes.js';
import {makeOnline} from './online.js';
import {roomAddresses} from './room_link.js';
import {makeStore, wormOneKeys} from './setup_store.js';
import {makeTouchTurns} from './touch_turns.js';
import {makeTimer} from './worker_timer.js';

const canvas = document.getElementById('screen');
const box = document.getElementById('screen-box');
const notice = document.getElementById('notice');
const note = document.getElementById('note');
const wait = document.getElementById('wait');
const consoleArea = document.getElementById('console');
const failure = document.getElementById('failure');
const query = new URLSearchParams(location.search);
const scriptName = query.get('script');
const RUN_DIR = '/run';
const CONFIG_HOME = '/config';
const SETUP_FILE = CONFIG_HOME + '/kivo/setup.cfg';
const store = makeStore(function () { return localStorage; });
// The program draws what changed of the screen into the canvas. A
// desynchronized canvas goes to the screen without a frame of the page's
// own compositing each time: about half the processor time a frame costs.
canvas.getContext('2d', {desynchronized: true, alpha: false});
// Browsers show a game controller once one of its buttons is pressed. A
// page that listens for controllers keeps the browser polling them (1 to
// 2 per cent of a core), so the page listens only where there is no
// keyboard, or once asked to in the help.
const pads = {seen: false, listening: false};
function listenForControllers() {
  if (pads.listening) return;
  pads.listening = true;
  window.addEventListener('gamepadconnected', function () {
    pads.seen = true;
    note.hidden = true;
  });
}
document.getElementById('pads-button').addEventListener('click', function () {
  listenForControllers();
  showNote('Press a button of each game controller: it becomes more keys for the worms.', 5);
  canvas.focus();
});
// A phone or tablet: a touch screen and no mouse (so likely no keyboard).
function keyboardLikely() {
  const matches = function (q) { return window.matchMedia && matchMedia(q).matches; };
  return !(matches('(any-pointer: coarse)') && !matches('(any-pointer: fine)') &&
           !matches('(any-hover: hover)'));
}
const touch = !keyboardLikely();
document.body.classList.toggle('touch', touch);
let lastLine = '';
let lastError = '';    // the program's last line on its error output
let instance = null;   // the program's running instance
let leaving = false;   // the page is going away
window.kivoRuns = 0;   // runs started in this visit

const bar = document.getElementById('bar');
function panelOpen() {
  return Array.prototype.some.call(document.querySelectorAll('.panel'),
                                   function (panel) { return !panel.hidden; });
}
function fit() {
  fitPicture({body: document.body, box: box, bar: bar, canvas: canvas, touch: touch,
              panelOpen: panelOpen});
  placeWait();
}

// What the game waits for, in a strip along the picture's top edge; the
// page's own notes give it room below.
function placeWait() {
  wait.style.left = canvas.offsetLeft + 'px';
  wait.style.top = canvas.offsetTop + 'px';
  wait.style.width = canvas.style.width;
  note.style.top = (wait.hidden ? 8 : canvas.offsetTop + wait.offsetHeight + 8) + 'px';
}

function showWait(text) {
  wait.textContent = text || '';
  wait.hidden = !text;
  placeWait();
}
window.addEventListener('resize', fit);
document.addEventListener('fullscreenchange', fit);
fit();

// The player's own worm in an online session, marked over the canvas
// where a worm in the game says "READY": mark is its picture's box in
// screen pixels and its colour, or null.
const you = document.getElementById('you');
let ownWorm = null;
function placeMark() {
  you.hidden = !ownWorm;
  if (!ownWorm) return;
  const c = canvas.getBoundingClientRect(), b = box.getBoundingClientRect();
  const sx = c.width / SCREEN_W, sy = c.height / SCREEN_H;
  you.style.left = c.left - b.left + (ownWorm.x + 6) * sx + 'px';
  you.style.top = c.top - b.top + (ownWorm.y + ownWorm.h - 18) * sy + 'px';
  you.style.width = (ownWorm.w - 12) * sx + 'px';
  you.style.height = 12 * sy + 'px';
  you.style.fontSize = Math.max(8, 10 * sy) + 'px';
  you.style.background = ownWorm.colour;
}
function markWorm(mark) {
  ownWorm = mark;
  placeMark();
}
// The picture moves when the page around it changes (the panels below
// open, a line is added to them), not only when the window does.
new ResizeObserver(placeMark).observe(box);
document.addEventListener('fullscreenchange', placeMark);

function showNotice(html, isFailure) {
  notice.innerHTML = html;
  notice.className = isFailure ? 'failure' : '';
  notice.hidden = false;
}

let noteTimer = 0;
function showNote(text, seconds) {
  note.textContent = text;
  note.hidden = false;
  clearTimeout(noteTimer);
  if (seconds) noteTimer = setTimeout(function () { note.hidden = true; }, seconds * 1000);
}

function showError(line) {
  lastError = line || lastError;
  show(line);
}

function show(line) {
  lastLine = line || lastLine;
  consoleArea.value += line + '\n';
  consoleArea.scrollTop = consoleArea.scrollHeight;
}

let failed = false;
function fail(message) {
  failed = true;
  failure.textContent = message;
  show(message);
  showNotice(escapeHtml(message), true);
}

// A run that follows a failure: what the failure showed goes first.
function startAfterFailure(given) {
  failed = false;
  failure.textContent = '';
  notice.hidden = true;
  startRun(given);
}

const hint = document.getElementById('hint');
const shown = {title: false, match: false};
function showHint() {
  hint.innerHTML = hintHtml({touch: touch, portrait: document.body.classList.contains('portrait'),
                             title: shown.title, match: shown.match});
  fit();
}
const turns = makeTouchTurns({canvas: canvas, touch: touch, shown: shown,
                              running: function () { return !!instance; },
                              noticeHidden: function () { return notice.hidden; }});
function matchChanged(underway) {
  shown.match = underway;
  turns.release();
  if (underway) turns.setKeys(ownTurnKeys());
  showHint();
}
// The program's screen changed its size: 640x480 is the title's (and the
// matches'), 320x200 the intro's.
function screenSize(width) {
  shown.title = width === SCREEN_W;
  showHint();
}
showHint();

// The touch screen's turns press worm 1's keys of the remembered set-up
// (the arrows on a first run); online, the session makes them the keys of
// the worm this machine owns.
function ownTurnKeys() {
  return wormOneKeys(store.setup()).map(function (code, side) {
    return instanceKeyPosition(code) || (side ? 'ArrowRight' : 'ArrowLeft');
  });
}
// The key position (KeyboardEvent.code) of a key code of the game's table,
// as the program knows it; null for a key no keyboard has.
function instanceKeyPosition(code) {
  const module = instance;
  if (!module || !module._web_key_position) return null;
  const name = module._web_key_position(code);
  return name ? module.UTF8ToString(name) : null;
}

// Help and console fold away until asked for, so the picture has the room.
function foldable(buttonId, panelId) {
  const button = document.getElementById(buttonId);
  const panel = document.getElementById(panelId);
  button.addEventListener('click', function () {
    panel.hidden = !panel.hidden;
    button.setAttribute('aria-expanded', String(!panel.hidden));
    fit();
  });
  return function open() {
    panel.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    fit();
  };
}
foldable('help-button', 'help');
const openConsole = foldable('console-button', 'console-panel');

let parts = null; // what a run needs, once loaded
const online = makeOnline({
  canvas: canvas, notice: notice, note: note, store: store, scripted: scriptName !== null,
  fit: fit, showNote: showNote, showNotice: showNotice,
  loaded: function () { return parts !== null; },
  running: function () { return instance !== null; },
  quitRun: function () { instance._web_request_quit(); },
  startRun: function () { startAfterFailure(parts); },
});

// Keys reach the game while the picture has the focus; it takes every
// key, Tab too, so it stays out of the page's Tab order. A click on the
// picture or around it gives it back, and so does the button that shows
// while it lacks the focus (the first stop of Tab).
const away = document.getElementById('away');
box.addEventListener('pointerdown', function (event) {
  if (!event.target.closest('a')) {
    event.preventDefault();
    canvas.focus();
  }
});
canvas.addEventListener('blur', function () {
  if (instance && !leaving) away.hidden = false;
});
canvas.addEventListener('focus', function () { away.hidden = true; });
document.getElementById('back-to-game').addEventListener('click', function () {
  canvas.focus();
});

setUpFullScreen({box: box, canvas: canvas, button: document.getElementById('full'),
                 showNote: showNote});

const timer = makeTimer();

// The set-up the run left in its file, remembered for the next.
function storeSetup(module) {
  let text;
  try {
    text = module.FS.readFile(SETUP_FILE, {encoding: 'utf8'});
  } catch (error) {
    return; // this run kept no set-up
  }
  const fault = store.keepSetup(text);
  if (fault) show(fault);
}

const loader = makeLoader(function (progress) {
  if (!failed) showNotice(progressHtml(progress));
});

// In Chromium the keyboard layout tells which character each key types,
// so a key is named as it is labelled (";" on a US keyboard).
async function keyboardLayout() {
  if (!navigator.keyboard || !navigator.keyboard.getLayoutMap) return null;
  try {
    return await navigator.keyboard.getLayoutMap();
  } catch (error) {
    return null;
  }
}

async function loadRoomAddresses() {
  const create = await loader.loadFactory('room_address.js', 'createRoomAddresses');
  return roomAddresses(await create());
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// What a scripted run leaves behind: its files (screenshots, trace) and
// exit status.
function collectRun(module, status) {
  const files = {};
  for (const name of module.FS.readdir(RUN_DIR)) {
    if (name === '.' || name === '..' || name === 'script.txt') continue;
    files[name] = base64(module.FS.readFile(RUN_DIR + '/' + name));
  }
  window.kivoRun = {status: status, files: files, console: consoleArea.value};
}

// One run of the program in a fresh instance of the compiled module.
// A run in a room joins it by its code or opens a new one, held for a
// second machine; every machine of a room runs the intro (it is part of
// the game they play together).
function startRun(given) {
  const program = given.program, files = given.files, audio = given.audio;
  const layout = given.layout;
  const roomArgs = online.startRun();
  lastError = '';
  const args = [];
  if (scriptName !== null) {
    args.push('--headless', '--script', 'script.txt', '--trace', 'trace.jsonl');
    const cpu = query.get('cpu');
    if (cpu !== null) args.push('--cpu', cpu);
  } else if (window.kivoRuns > 0 && !roomArgs.length) {
    args.push('--no-intro');
  }
  args.push.apply(args, roomArgs);
  window.kivoRuns++;
  shown.title = shown.match = false;
  showHint();
  let ended = false;
  const module = {
    canvas: canvas,
    arguments: args,
    kivoAudio: audio,
    kivoLayout: layout,
    kivoPads: pads,
    kivoMatchChanged: matchChanged,
    kivoScreenSize: screenSize,
    kivoStatus: online.showStatus,
    kivoTimer: timer,
    kivoNotice: online.showProgramNotice,
    kivoNote: showWait,
    kivoWormMark: markWorm,
    print: show,
    printErr: showError,
    instantiateWasm: function (imports, receive) {
      WebAssembly.instantiate(program.compiled, imports).then(function (made) {
        receive(made, program.compiled);
      }, function (error) { fail('KIVO cannot start: ' + error.message); });
      return {};
    },
    // The data files go to /data, the folder the program looks in; the
    // program starts in RUN_DIR, where a test's run leaves its files; the
    // remembered set-up waits where the program looks for its file.
    preRun: [function () {
      const FS = module.FS;
      FS.mkdir('/data');
      FS.mkdir(RUN_DIR);
      FS.chdir(RUN_DIR);
      for (const path in files)
        if (files[path]) FS.writeFile(path, files[path]);
      module.ENV.XDG_CONFIG_HOME = CONFIG_HOME;
      const setup = store.setup();
      if (setup !== null) {
        FS.mkdirTree(CONFIG_HOME + '/kivo');
        FS.writeFile(SETUP_FILE, setup);
      }
    }],
    onExit: function (status) {
      if (ended) return;
      ended = true;
      storeSetup(module);
      instance = null;
      showWait(null);
      const inRoom = online.endRun();
      if (scriptName !== null) {
        collectRun(module, status);
      } else if (status === 0 && !leaving) {
        // Leaving the game from its menus starts it again: the page stays
        // (and, having left a room, plays here alone).
        show('');
        if (inRoom && !online.roomNext()) showNote('You left room ' + (inRoom.code || '') + '.', 5);
        setTimeout(function () { startRun(given); }, 0);
      }
      if (status !== 0 && inRoom) {
        fail(leftRoomMessage(online.lastWord(), lastError, status));
        notice.insertAdjacentHTML('beforeend', '<br><button id="play-here" type="button">' +
                                  'Play here</button>');
        document.getElementById('play-here').addEventListener('click', function () {
          startAfterFailure(given);
          canvas.focus();
        });
      } else if (status !== 0) {
        fail('KIVO stopped (status ' + status + '): ' + lastLine);
        openConsole();
      }
      window.kivoExit = status;
    },
    onAbort: function (what) {
      fail('KIVO failed: ' + what);
      openConsole();
    },
  };
  instance = module;
  window.kivoInstance = module; // for tests and figures
  program.create(module);
}

// Ends the program in order when the page goes away, so the set-up is
// remembered; a match running asks first.
window.addEventListener('beforeunload', function (event) {
  if (instance && instance.kivoMatchUnderway) {
    event.preventDefault();
    event.returnValue = '';
  }
});
window.addEventListener('pagehide', function () {
  leaving = true;
  const module = instance;
  if (!module || !module._web_page_closing) return;
  try {
    module._web_page_closing();
  } catch (error) {
    // the program's exit unwinds through here
  }
  storeSetup(module);
});
// A page brought back from the browser's cache has no program running.
window.addEventListener('pageshow', function (event) {
  if (event.persisted) location.reload();
});

async function start() {
  showNotice(progressHtml(loader.progress));
  const audio = scriptName === null ? makeAudio() : null;
  let loaded;
  try {
    loaded = await Promise.all([loader.loadFactory('kivo.js', 'createKivo'),
                                loader.compile('kivo.wasm'),
                                loader.fetchFiles(scriptName, RUN_DIR + '/script.txt'),
                                keyboardLayout(), loadRoomAddresses()]);
  } catch (error) {
    fail('KIVO cannot start: ' + error.message);
    return;
  }
  notice.hidden = true;
  // A touch screen plays by touch, and with game controllers as they come.
  if (touch) listenForControllers();
  canvas.focus();
  window.kivoLoadedAt = performance.now();
  parts = {program: {create: loaded[0], compiled: loaded[1]}, files: loaded[2], audio: audio,
           layout: loaded[3]};
  if (await online.enterLinked(loaded[4])) startRun(parts);
}
canvas.focus();
window.kivoLoadStart = performance.now();
start();
