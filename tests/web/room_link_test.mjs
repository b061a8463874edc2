// Room addresses on the page (web/room_link.js) through the page's build of
// the program's own rules (room_address.js in the page's folder, given as
// KIVO_WEB_PAGE), held to the program's table of cases
// (tests/fixtures/room_addresses.txt): what the page reads of an address,
// the faults it names, and the links it writes.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';
import {test} from 'node:test';

import {roomAddresses, roomServerStatus, withServer} from '../../web/room_link.js';

const TABLE = new URL('../fixtures/room_addresses.txt', import.meta.url);
const page = process.env.KIVO_WEB_PAGE;
assert.ok(page, 'KIVO_WEB_PAGE names the folder of the page\'s build');
const create = createRequire(import.meta.url)(join(page, 'room_address.js'));
const rooms = roomAddresses(await create());

// The table's cases of one kind: their fields and the line they stand on.
function cases(kind) {
  const found = [];
  readFileSync(TABLE, 'utf8').split('\n').forEach(function (line, index) {
    if (!line || line[0] === '#') return;
    const fields = line.split('|').map(function (field) { return field.trim(); });
    if (fields[0] === kind) found.push({fields: fields.slice(1), where: 'line ' + (index + 1)});
  });
  assert.notEqual(found.length, 0, 'no cases of ' + kind);
  return found;
}

function server(host, port) {
  return (host.includes(':') ? '[' + host + ']' : host) + ':' + port;
}

test('every way of naming a room, as the program reads it', function () {
  for (const c of cases('read')) {
    const [, host, port, code, page] = c.fields[1].split(' ');
    assert.deepEqual(rooms.read(c.fields[0]),
                     {code: code === '-' ? '' : code, server: server(host, port),
                      page: page === '-' ? '' : page}, c.where);
  }
});

test('the faults are named as the program names them', function () {
  for (const c of cases('fault')) assert.deepEqual(rooms.read(c.fields[0]), {fault: c.fields[1]}, c.where);
});

test('the link to a room leads back to it', function () {
  for (const c of cases('link')) {
    const [text, code, link] = c.fields;
    assert.equal(rooms.link(text, code), link, c.where);
    const there = rooms.read(text);
    assert.deepEqual(rooms.read(link), {code: code, server: there.server, page: there.page}, c.where);
  }
});

test('a server typed on a page of another host is named in the page\'s link', function () {
  const cases = [
    ['127.0.0.1:9000', 'http://static.example.org/kivo/index.html?server=127.0.0.1:9000'],
    [' play.example.org ', 'http://static.example.org/kivo/index.html?server=play.example.org:7471'],
    ['wss://play.example.org', 'http://static.example.org/kivo/index.html?server=wss://play.example.org:7471'],
    ['[::1]:9000', 'http://static.example.org/kivo/index.html?server=[::1]:9000'],
  ];
  for (const [typed, link] of cases)
    assert.equal(rooms.link(withServer('http://static.example.org/kivo/index.html', typed), ''), link);
  // What a person types stays in the server's part of the address.
  assert.deepEqual(rooms.read(withServer('http://static.example.org/', 'host#Z2KX9H&a=b')),
                   {fault: '\'host#Z2KX9H&a=b\' is no server\'s name'});
  assert.deepEqual(rooms.read(withServer('http://static.example.org/', 'host:7471/x?y')),
                   {fault: '\'X?Y\' is not a room code (six of 23456789ABCDEFGHJKMNPQRSTVWXYZ)'});
});

test('a room server answers its status with its protocol', function () {
  assert.equal(roomServerStatus({rooms: 0, protocol: 7}), true);
  assert.equal(roomServerStatus({protocol: '7'}), false);
  assert.equal(roomServerStatus(null), false);
});
