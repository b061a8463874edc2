// Room addresses on the page, read and written by the program's own rules:
// room_address.js is the build of room_address.cpp for the page. An address
// is a text the program's --room takes: the page's own address (a link to a
// room on it, or the page served by the room server), or the page's address
// with the room server a person named.

// The page's calls into module, the instance of room_address.js.
export function roomAddresses(module) {
  const call = function (name, args) {
    return module.ccall(name, 'string', args.map(function () { return 'string'; }), args);
  };
  return {
    // What the address names: {fault} when it names no room server, else
    // the room's code ('' for none), the server (NAME:PORT) and the page
    // on another site that names it ('' when the server's own page).
    read: function (text) {
      const fault = call('room_fault', [text]);
      if (fault) return {fault: fault};
      return {code: call('room_code', [text]), server: call('room_server', [text]),
              page: call('room_page', [text])};
    },
    // The link to the room of code ('' for the page that opens a room) on
    // the address's server and page.
    link: function (text, code) { return call('room_link', [text, code || '']); },
  };
}

// The address of the page at page (its address without query or room) with
// the room server a person typed.
export function withServer(page, typed) {
  return page + '?server=' + encodeURIComponent(typed.trim());
}

// Whether the answer to /status is a room server's.
export function roomServerStatus(status) {
  return !!status && typeof status.protocol === 'number';
}
