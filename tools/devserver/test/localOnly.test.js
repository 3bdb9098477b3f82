'use strict';

// What keeps the server harmless on a user's machine: the test controls and
// the consent page answer only to a loopback Host, the request log stays
// bounded, and no credential reaches the printed log.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const net = require('node:net');
const { startServer, request, mintToken, openChannel } = require('./helpers');
const { REQUEST_LOG_LIMIT } = require('../src/requestLog');
const { redactSecrets } = require('../src/redact');

const CONSENT_QUERY = {
  redirect_uri: 'http://127.0.0.1:3000/auth/google/callback',
  client_id: 'ostrel-dev.apps.example',
  access_type: 'offline',
  response_type: 'code',
  prompt: 'consent',
  scope: 'https://www.googleapis.com/auth/userinfo.profile https://www.googleapis.com/auth/userinfo.email',
};

function consentPath(action, jwt) {
  return `/dev/consent?${new URLSearchParams({ ...CONSENT_QUERY, state: JSON.stringify({ action, jwt }) })}`;
}

/** Sends the bytes as given and resolves with everything the server answered. */
function rawExchange(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(bytes));
    const chunks = [];
    socket.on('data', (c) => chunks.push(c));
    socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.on('error', reject);
  });
}

let server;
let port;
let lines;

test.before(async () => {
  lines = [];
  server = await startServer({ log: (line) => lines.push(line) });
  port = server.port;
});
test.after(() => server.close());
test.beforeEach(async () => {
  await request(port, 'POST', '/__dev/reset');
  lines.length = 0;
});

test('test controls and the consent page refuse a Host that is not loopback', async (t) => {
  const foreign = ['evil.example', `evil.example:${port}`, '127.0.0.1.evil.example', 'localhost.evil.example',
    `localhost@evil.example:${port}`, '10.0.0.7', '0.0.0.0', `[::2]:${port}`];
  const targets = [
    ['GET', '/__dev/requests'], ['DELETE', '/__dev/requests'], ['POST', '/__dev/token'], ['GET', '/__dev/config'],
    ['POST', '/__dev/reset'], ['GET', '/__dev/emails'], ['GET', '/__dev/realtime/connections'],
    ['POST', '/__dev/realtime/new-email'], ['GET', consentPath('login', 'temporary-token')],
    ['POST', consentPath('login', 'temporary-token')],
  ];
  for (const host of foreign) {
    await t.test(`Host "${host}"`, async () => {
      for (const [method, path] of targets) {
        const res = await request(port, method, path, { headers: { Host: host } });
        assert.equal(res.status, 403, `${method} ${path}`);
        assert.equal(res.headers['set-cookie'], undefined);
      }
    });
  }

  // HTTP/1.0 lets a request name no host at all.
  const noHost = await rawExchange(port, 'GET /__dev/config HTTP/1.0\r\n\r\n');
  assert.match(noHost, /^HTTP\/1\.1 403 /);

  // Refused means untouched: a forced failure asked for from outside is not set.
  const changed = await request(port, 'POST', '/__dev/config', { headers: { Host: 'evil.example' }, body: { failStatus: 500 } });
  assert.equal(changed.status, 403);
  assert.equal((await request(port, 'GET', '/__dev/config')).json.failStatus, null);
});

test('loopback Host names, with or without a port, reach the controls; the mail API is not restricted', async () => {
  for (const host of ['localhost', `localhost:${port}`, 'LocalHost:1', '127.0.0.1', `127.0.0.1:${port}`, '[::1]', `[::1]:${port}`]) {
    assert.equal((await request(port, 'GET', '/__dev/config', { headers: { Host: host } })).status, 200, host);
    assert.equal((await request(port, 'GET', consentPath('login', 'temporary-token'), { headers: { Host: host } })).status, 200, host);
  }
  const token = await mintToken(port);
  const someId = server.state.listEmails('INBOX')[0]._id;
  assert.equal((await request(port, 'GET', `/email/${someId}`, { token, headers: { Host: 'api.example' } })).status, 200);
});

test('the request log keeps only the newest entries', async () => {
  const total = REQUEST_LOG_LIMIT + 25;
  const batch = 50;
  for (let start = 0; start < total; start += batch) {
    const sends = [];
    for (let i = start; i < Math.min(start + batch, total); i++) sends.push(request(port, 'GET', `/email/n${i}`));
    await Promise.all(sends);
  }
  const log = (await request(port, 'GET', '/__dev/requests')).json;
  assert.equal(log.length, REQUEST_LOG_LIMIT);
  const kept = new Set(log.map((e) => e.path));
  assert.ok(kept.has(`/email/n${total - 1}`), 'the newest request is kept');
  assert.ok(!kept.has('/email/n0'), 'the oldest request is gone');
});

test('no token, cookie value or sign-in state reaches the printed log', async (t) => {
  const session = await mintToken(port);
  const expired = await mintToken(port, { expiresIn: -5 });
  const temporary = crypto.randomUUID();
  const login = await openChannel(port, '/login', { token: temporary });
  t.after(() => login.close());
  const mail = await openChannel(port, '/email', { token: session });
  t.after(() => mail.close());
  const json = { Accept: 'application/json' };

  const someId = server.state.listEmails('INBOX')[0]._id;
  assert.equal((await request(port, 'GET', `/email/${someId}?token=${session}`, { token: session })).status, 200);
  assert.equal((await request(port, 'GET', `/email/${someId}`, { token: expired })).status, 401);
  assert.equal((await request(port, 'GET', `/email/${someId}`, { headers: { Cookie: 'auth_token=not-a-jwt-at-all' } })).status, 401);
  const signedIn = await request(port, 'GET', consentPath('login', temporary), { headers: json });
  assert.equal(signedIn.status, 200, signedIn.text);
  await login.until((events) => events.length === 1);
  assert.equal((await request(port, 'GET', `${consentPath('email', session)}&auto=1`)).status, 200);
  await mail.until((events) => events.some(([event]) => event === 'finished-importing-emails'));
  assert.equal((await request(port, 'GET', consentPath('email', 'eyJhbGciOiJIUzI1NiJ9.e30.forged'), { headers: json })).status, 401);

  const printed = lines.join('\n');
  assert.match(printed, /GET \/dev\/consent\?/, 'the requests were logged');
  assert.match(printed, /session refused/);
  for (const secret of [session, expired, temporary, signedIn.json.token, 'not-a-jwt-at-all', 'eyJhbGciOiJIUzI1NiJ9']) {
    assert.ok(!printed.includes(secret), `"${secret}" was printed:\n${printed}`);
  }
});

test('a line that would carry a credential is cleaned before it is printed', () => {
  const rows = [
    ['Error: bad cookie auth_token=abc.def-ghi; Path=/', 'Error: bad cookie auth_token=<token>; Path=/'],
    ['header auth_token: s3cr3t', 'header auth_token: <token>'],
    ['token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln in a stack', 'token <token> in a stack'],
    ['GET /email/abc 200 1.0ms', 'GET /email/abc 200 1.0ms'],
  ];
  for (const [line, expected] of rows) assert.equal(redactSecrets(line), expected);
});
