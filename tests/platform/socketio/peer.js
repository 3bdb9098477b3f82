'use strict';

// The server side of test_socketio, on one port:
//   /socket.io/  the real Socket.IO server from the development server's packages
//   /raw/        a bare WebSocket endpoint that plays frames a test scripted for it, for what a
//                real server never sends (malformed packets, silence, early events)
// Commands arrive on stdin, one JSON object a line; reports leave on stdout the same way. The
// first report is {"type":"listening","port":N}. Closing stdin ends the process.
//
// Options: --port N (0: any free port), --ping-interval MS, --ping-timeout MS.

const http = require('node:http');
const path = require('node:path');
const readline = require('node:readline');

const modules = path.resolve(__dirname, '..', '..', '..', 'tools', 'devserver', 'node_modules');
const { Server } = require(path.join(modules, 'socket.io'));
const { WebSocketServer } = require(path.join(modules, 'ws'));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

function report(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

const AUTH_TOKEN = 's3cr3t';

const httpServer = http.createServer((request, response) => response.writeHead(404).end());
const io = new Server(httpServer, {
  transports: ['websocket'],
  pingInterval: option('ping-interval', 25000),
  pingTimeout: option('ping-timeout', 20000),
  // Upgrades for /raw/ are ours: the engine must not end them.
  destroyUpgrade: false,
});

io.engine.on('connection', (connection) => {
  report({ type: 'engine-open', engine: connection.id });
  connection.on('packet', (packet) => {
    if (packet.type === 'pong') report({ type: 'pong', engine: connection.id });
  });
  connection.on('close', (reason) => report({ type: 'engine-close', engine: connection.id, reason }));
});
io.engine.on('connection_error', (error) => report({ type: 'engine-error', code: error.code, message: error.message }));

function watch(namespace) {
  namespace.on('connection', (socket) => {
    report({ type: 'connect', nsp: namespace.name, sid: socket.id, engine: socket.conn.id, auth: socket.handshake.auth });
    socket.on('disconnect', (reason) => report({ type: 'disconnect', nsp: namespace.name, sid: socket.id, reason }));
  });
}

// "/updates" wants the token; "/" and "/public" take anyone. Other namespaces do not exist.
const updates = io.of('/updates');
updates.use((socket, next) => {
  if (socket.handshake.auth.token === AUTH_TOKEN) return next();
  report({ type: 'refused', nsp: '/updates', auth: socket.handshake.auth });
  const error = new Error('unauthorized');
  error.data = { reason: 'bad token' };
  next(error);
});
watch(io.of('/'));
watch(updates);
watch(io.of('/public'));

// {"$binary": base64} in command arguments stands for a Buffer, which the server sends as a
// binary attachment.
function revive(value) {
  if (Array.isArray(value)) return value.map(revive);
  if (value !== null && typeof value === 'object') {
    if (typeof value.$binary === 'string') return Buffer.from(value.$binary, 'base64');
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, revive(item)]));
  }
  return value;
}

function targets(command) {
  // Never io.of(): it would create the namespace.
  const namespace = io._nsps.get(command.nsp ?? '/');
  if (!namespace) throw new Error(`no namespace ${command.nsp}`);
  const sockets = [...namespace.sockets.values()];
  return command.sid ? sockets.filter((socket) => socket.id === command.sid) : sockets;
}

const scripts = new Map();

const commands = {
  emit(command) {
    for (const socket of targets(command)) {
      const args = revive(command.args ?? []);
      if (command.ack) socket.emit(command.event, ...args, (...reply) => report({ type: 'ack', sid: socket.id, reply }));
      else socket.emit(command.event, ...args);
    }
  },
  // An import: many events in one go, each a small mail record.
  burst(command) {
    for (const socket of targets(command)) {
      for (let i = 0; i < command.count; i++) {
        socket.emit(command.event, { id: `m${i}`, seq: i, subject: `Message ${i}`, body: 'x'.repeat(command.size ?? 400) });
      }
      socket.emit('burst-end', command.count);
    }
  },
  disconnect(command) {
    for (const socket of targets(command)) socket.disconnect(Boolean(command.close));
  },
  'close-transport'(command) {
    for (const socket of targets(command)) socket.conn.close();
  },
  script(command) {
    scripts.set(command.name, { first: command.first ?? [], later: command.later, connections: 0 });
  },
};

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  let command;
  try {
    command = JSON.parse(line);
    commands[command.cmd](command);
    report({ type: 'done', id: command.id ?? null });
  } catch (error) {
    report({ type: 'failed', id: command?.id ?? null, message: String(error) });
  }
}).on('close', () => process.exit(0));

// Raw endpoint. Script steps:
//   {"open": {pingInterval, pingTimeout}}   the engine's open packet
//   {"waitConnect": true}                   until the client's namespace CONNECT arrives
//   {"reply": true}                         the CONNECT reply for the namespace the client asked
//   {"send": text, "times": n, "every": ms} a text frame (n times, ms apart: before each)
//   {"sendBinary": base64}                  a binary frame
//   {"delay": ms}
//   {"close": code}
// The first connection plays "first", later ones "later" (or "first" again).
const raw = new WebSocketServer({ noServer: true });

httpServer.on('upgrade', (request, socket, head) => {
  const url = new URL(request.url, 'http://peer');
  if (!url.pathname.startsWith('/raw/')) return;
  raw.handleUpgrade(request, socket, head, (ws) => play(ws, url));
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function namespaceOfConnect(text) {
  const rest = text.slice(2);
  if (!rest.startsWith('/')) return '/';
  const comma = rest.indexOf(',');
  return comma < 0 ? rest : rest.slice(0, comma);
}

async function play(ws, url) {
  const name = url.searchParams.get('script');
  const script = scripts.get(name) ?? { first: [], connections: 0 };
  const connection = ++script.connections;
  const steps = connection === 1 ? script.first : (script.later ?? script.first);
  const where = { script: name, connection };
  report({ type: 'raw-open', ...where, path: url.pathname, query: url.search });

  let opened = false;
  let connectPacket = null;
  let connectArrived = () => {};
  ws.on('message', (data, isBinary) => {
    const text = isBinary ? null : data.toString();
    report({ type: 'raw-message', ...where, data: text, beforeOpen: !opened });
    if (text !== null && text.startsWith('40') && connectPacket === null) {
      connectPacket = text;
      connectArrived();
    }
  });
  ws.on('close', (code) => report({ type: 'raw-close', ...where, code }));
  ws.on('error', () => {});

  const alive = () => ws.readyState === ws.OPEN;
  for (const step of steps) {
    if (!alive()) return;
    if (step.open) {
      ws.send('0' + JSON.stringify({
        sid: `raw-${name}-${connection}`,
        upgrades: [],
        pingInterval: step.open.pingInterval ?? 25000,
        pingTimeout: step.open.pingTimeout ?? 20000,
        maxPayload: 1000000,
      }));
      opened = true;
    } else if (step.waitConnect) {
      if (connectPacket === null) await new Promise((resolve) => { connectArrived = resolve; });
    } else if (step.reply) {
      const nsp = namespaceOfConnect(connectPacket ?? '40');
      ws.send('40' + (nsp === '/' ? '' : `${nsp},`) + JSON.stringify({ sid: `sock-${name}-${connection}` }));
    } else if ('send' in step) {
      for (let i = 0; i < (step.times ?? 1); i++) {
        if (step.every) await sleep(step.every);
        if (!alive()) return;
        ws.send(step.send);
      }
    } else if ('sendBinary' in step) {
      ws.send(Buffer.from(step.sendBinary, 'base64'));
    } else if (step.delay) {
      await sleep(step.delay);
    } else if (step.close) {
      ws.close(step.close);
    }
  }
  report({ type: 'raw-script-end', ...where });
}

httpServer.listen(option('port', 0), '127.0.0.1', () => report({ type: 'listening', port: httpServer.address().port }));
