// Online: a run plays in a room on a room server. "Play online" opens one,
// on the server that serves the page or the one the player names, and the
// panel under the picture shows its link (written by the program's rules,
// room_link.js), who is in and what the game waits for; opening a link
// enters that room. The session's notices go over the picture, the room's
// link as a QR code beside them while the start waits for machines.
import {machinesText, readStatus, wormText} from './notes.js';
import {qrBox} from './qr_box.js';
import {roomServerStatus, withServer} from './room_link.js';

// page: canvas, notice, note, store, scripted (a test's scripted run: the
// page's address stays), fit(), showNote(text, seconds), showNotice(html,
// failure), loaded() (a run can start), running() (a run is on), quitRun()
// (the run ends in order), startRun() (after a failure).
export function makeOnline(page) {
  const canvas = page.canvas, notice = page.notice;
  const panel = document.getElementById('online');
  const roomLine = document.getElementById('room-line');
  const roomStatus = document.getElementById('room-status');
  const yourWorm = document.getElementById('your-worm');
  const roomLink = document.getElementById('room-link');
  const serverForm = document.getElementById('server-form');
  const serverInput = document.getElementById('server-address');
  let rooms = null;     // the room addresses' rules, once loaded
  let room = null;      // the room of the run now: {address, code, self, company, waiting}
  let nextRoom = null;  // the room the next run plays in: {address, code}
  let lastWord = '';    // the session's last word, as the program showed it

  // The room server of the page's address (read by the rules): the one it
  // names (?server=), else the one that serves this page (it answers
  // /status); the address of a room there, or null when neither.
  async function findServer(address) {
    const here = rooms.read(address);
    if (here.fault) return null;
    if (here.page) return address;
    try {
      const response = await fetch('/status', {cache: 'no-store'});
      if (response.ok && roomServerStatus(await response.json())) return address;
    } catch (error) {
      // not a room server: a static web server
    }
    return null;
  }

  function showRoom() {
    panel.hidden = false;
    roomLine.hidden = !room.code;
    if (!room.code) return;
    document.getElementById('room-code').textContent = room.code;
    roomLink.value = rooms.link(room.address, room.code);
    if (!page.scripted) history.replaceState(null, '', roomLink.value);
    page.fit();
  }

  // Who is in the room, and what the game waits for.
  function showMachines() {
    if (!room.self) return;
    roomStatus.textContent = machinesText(room.self, room.company, room.waiting);
  }

  // The session's notices over the picture: who is in the room while the
  // start waits for players; a held one is the session's last word.
  function showProgramNotice(text, held) {
    if (text === null) {
      if (notice.classList.contains('online')) notice.hidden = true;
      return;
    }
    notice.textContent = text;
    notice.className = 'online';
    const qr = !held && room && room.code ? qrBox(rooms.link(room.address, room.code)) : null;
    if (qr) {
      // The room's waiting box: friends at the same table point a phone at
      // the link's QR code.
      const words = document.createElement('div');
      words.textContent = text;
      notice.textContent = '';
      notice.append(words, qr);
      notice.className = 'online room';
    }
    notice.hidden = false;
    if (held) lastWord = text;
  }

  function leaveRoom() {
    room = null;
    roomLine.hidden = true;
    roomStatus.textContent = '';
    panel.hidden = serverForm.hidden;
    page.note.hidden = true;
    page.fit();
    if (!page.scripted && location.hash) {
      const url = new URL(location.href);
      url.hash = '';
      url.searchParams.delete('server');
      history.replaceState(null, '', url.href);
    }
  }

  // The next run plays in the room (a new one without a code): the run now
  // ends in order first.
  function playInRoom(r) {
    nextRoom = r;
    serverForm.hidden = true;
    panel.hidden = false;
    roomStatus.textContent = 'Connecting to the room server ' + rooms.read(r.address).server +
                             '\u2026';
    page.fit();
    if (page.running()) page.quitRun();
    else if (page.loaded()) page.startRun();
  }

  // Asks for the room server's address; then plays in the room of code, or
  // of the code typed after the server's address ('' for a new room).
  function askForServer(code) {
    panel.hidden = false;
    serverForm.hidden = false;
    serverForm.dataset.code = code;
    serverInput.value = serverInput.value || page.store.server();
    serverInput.focus();
    page.fit();
  }
  serverForm.addEventListener('submit', function (event) {
    event.preventDefault();
    const text = serverInput.value.trim();
    if (!text) return;
    const address = withServer(location.origin + location.pathname, text);
    const named = rooms.read(address);
    if (named.fault) {
      roomStatus.textContent = 'No room server there: ' + named.fault + '.';
      return;
    }
    page.store.keepServer(text);
    history.replaceState(null, '', rooms.link(address, ''));
    playInRoom({address: address, code: serverForm.dataset.code || named.code});
    canvas.focus();
  });

  document.getElementById('online-button').addEventListener('click', async function () {
    if (!page.loaded()) return; // still loading, or it cannot start
    if (room || nextRoom) {
      panel.hidden = false;
      page.fit();
      return;
    }
    const address = await findServer(location.href.split('#')[0]);
    if (!address) {
      askForServer('');
      return;
    }
    playInRoom({address: address, code: ''});
    canvas.focus();
  });

  document.getElementById('copy-link').addEventListener('click', function () {
    roomLink.select();
    // The picture gets the keys back once the link is copied.
    const done = function () {
      page.showNote('The link is copied: send it to your friends.', 4);
      canvas.focus();
    };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(roomLink.value).then(done, function () {
        document.execCommand('copy');
        done();
      });
    else if (document.execCommand('copy')) done();
  });

  return {
    // Once the rules are loaded (roomAddresses): a link to a room enters
    // it, on the server the link or the page's origin names. Returns
    // whether the first run starts now; else the player is asked for the
    // room server first.
    enterLinked: async function (rules) {
      rooms = rules;
      const here = rooms.read(location.href);
      if (here.fault) {
        page.showNote('This link names no room: ' + here.fault + '.', 10);
        return true;
      }
      if (!here.code) return true;
      const address = await findServer(location.href);
      if (!address) {
        askForServer(here.code);
        page.showNotice('Name the room server of room ' + here.code +
                        ' below the picture to join it.', false);
        return false;
      }
      nextRoom = {address: address, code: here.code};
      return true;
    },

    // A run starts, in the next room or none: the program's arguments for
    // it ([] for none).
    startRun: function () {
      room = nextRoom;
      nextRoom = null;
      lastWord = '';
      if (!room) return [];
      room.company = '';
      room.self = 0;
      room.waiting = '';
      showRoom();
      return ['--room', rooms.link(room.address, room.code)].concat(
        room.code ? [] : ['--players', '2']);
    },

    // The run ended: the room it played in (null for none), now left.
    endRun: function () {
      const left = room;
      if (left) leaveRoom();
      return left;
    },

    // The next run plays in a room.
    roomNext: function () { return !!nextRoom; },

    // The session's last word in the room, as it was shown.
    lastWord: function () { return lastWord; },

    showProgramNotice: showProgramNotice,

    // The session's status line: the room's code, this machine and the
    // others in the room, its own worm, and what the game waits for.
    showStatus: function (line) {
      if (!room) return;
      const status = readStatus(line);
      if (status.self !== null) {
        room.self = status.self;
        room.company = status.company;
      }
      yourWorm.textContent = wormText(status.worm);
      if (status.code && status.code !== room.code) {
        room.code = status.code;
        showRoom();
        // The waiting box shown before the code was known gets its QR code.
        if (!notice.hidden && notice.classList.contains('online'))
          showProgramNotice(notice.textContent, false);
      }
      room.waiting = status.waiting;
      showMachines();
    },
  };
}
