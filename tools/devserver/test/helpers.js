'use strict';

const http = require('node:http');
const { io } = require('socket.io-client');
const { createDevServer } = require('../src/app');

const NOW = new Date('2026-03-18T15:30:00Z');

/** Starts an in-process server on a free loopback port. */
async function startServer(options = {}) {
  const server = createDevServer({ now: NOW, devControls: true, log: null, secret: 'test-secret', ...options });
  const { port } = await server.listen(0, '127.0.0.1');
  return { ...server, port };
}

/**
 * One request with the path sent byte for byte as given (fetch would
 * normalise dot segments and re-encode), returning the status, the headers
 * and the body parsed as JSON when possible.
 */
function request(port, method, path, { token, body, headers = {}, rawBody } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (token !== undefined) h.Cookie = `auth_token=${token}`;
    let payload = rawBody;
    if (body !== undefined) {
      payload = JSON.stringify(body);
      h['Content-Type'] = 'application/json';
    }
    if (payload !== undefined) h['Content-Length'] = Buffer.byteLength(payload);
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, json, text });
      });
    });
    req.on('error', reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

async function mintToken(port, body = {}) {
  const res = await request(port, 'POST', '/__dev/token', { body });
  if (res.status !== 200) throw new Error(`token: ${res.status} ${res.text}`);
  return res.json.token;
}

/**
 * Opens one realtime channel the way the client does (WebSocket only, "auth"
 * with the token) on a connection of its own, and records every event it
 * receives in order. Resolves once connected; rejects with the CONNECT_ERROR
 * for a refused one. No reconnection, so a refusal is final.
 */
function openChannel(port, namespace, auth) {
  const socket = io(`http://127.0.0.1:${port}${namespace}`, {
    transports: ['websocket'], auth, forceNew: true, reconnection: false,
  });
  const events = [];
  socket.onAny((event, ...args) => events.push([event, ...args]));
  const waiters = [];
  socket.onAny(() => {
    for (const w of [...waiters]) w();
  });
  const channel = {
    socket,
    events,
    /** Resolves once `pred(events)` holds; fails after `ms`. */
    until(pred, ms = 5000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          if (!pred(events)) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(events);
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`${namespace}: timed out; got ${events.map((e) => e[0]).join(', ') || 'no events'}`));
        }, ms);
        waiters.push(check);
        check();
      });
    },
    close: () => socket.close(),
  };
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(channel));
    socket.once('connect_error', (err) => {
      socket.close();
      reject(err);
    });
  });
}

module.exports = { NOW, startServer, request, mintToken, openChannel };
