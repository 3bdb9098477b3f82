'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const jwt = require('../src/jwt');
const { isValidEmail } = require('../src/mailbox');
const { request, openChannel } = require('./helpers');

const SERVER = path.join(__dirname, '..', 'server.js');

function start(args, env = {}) {
  const child = spawn(process.execPath, [SERVER, ...args], {
    env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const listening = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /^OSTREL_DEVSERVER_LISTENING port=(\d+)\n/.exec(stdout);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`exited ${code}: ${stderr}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, listening, exited, output: () => ({ stdout, stderr }) };
}

test('starts on a free port, announces it once, serves, and stops cleanly on SIGTERM', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devserver-'));
  const portFile = path.join(dir, 'port');
  const secret = 'cli-test-secret';
  const server = start(['--port', '0', '--seed', '5', '--messages', '40', '--dev-controls', '--port-file', portFile], { OSTREL_JWT_SECRET: secret });
  const port = await server.listening;
  assert.ok(port > 0);
  assert.equal(fs.readFileSync(portFile, 'utf8').trim(), String(port));

  // The secret from the environment signs the sessions.
  const token = jwt.sign({ user: {}, exp: Math.floor(Date.now() / 1000) + 60 }, secret);
  assert.equal((await request(port, 'GET', '/email/unknown', { token })).status, 404);
  assert.equal((await request(port, 'GET', '/__dev/emails')).json.length, 40);

  server.child.kill('SIGTERM');
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  const { stdout, stderr } = server.output();
  assert.equal(stdout, `OSTREL_DEVSERVER_LISTENING port=${port}\n`);
  assert.ok(!stderr.includes(token), 'the session token never reaches the log');
  fs.rmSync(dir, { recursive: true, force: true });
});

test('bad command lines exit with status 2 and the usage', () => {
  for (const args of [
    ['--port'], ['--port', 'x'], ['--port', '70000'], ['--messages', '-1'], ['--now', 'yesterday-ish'], ['--colour'],
    ['--new-mail-every'], ['--new-mail-every', '0'], ['--new-mail-every', '-1'], ['--new-mail-every', '1e3'], ['--new-mail-every', 'often'],
  ]) {
    const res = spawnSync(process.execPath, [SERVER, ...args], { encoding: 'utf8' });
    assert.equal(res.status, 2, args.join(' '));
    assert.match(res.stderr, /usage:/);
    assert.equal(res.stdout, '');
  }
});

test('--new-mail-every pushes valid new mail on /email and stores it', async () => {
  const secret = 'cli-test-secret';
  const server = start(['--port', '0', '--quiet', '--new-mail-every', '0.1'], { OSTREL_JWT_SECRET: secret });
  const port = await server.listening;
  const token = jwt.sign({ user: {}, exp: Math.floor(Date.now() / 1000) + 60 }, secret);
  const channel = await openChannel(port, '/email', { token });
  try {
    const events = await channel.until((ev) => ev.length >= 2);
    assert.deepEqual(events.slice(0, 2).map(([name]) => name), ['new-gmail-email', 'new-gmail-email']);
    const [first, second] = events.map(([, m]) => m);
    assert.notEqual(first._id, second._id);
    assert.ok(isValidEmail(first) && isValidEmail(second));
    assert.deepEqual((await request(port, 'GET', `/email/${first._id}`, { token })).json, first);
  } finally {
    channel.close();
    server.child.kill('SIGTERM');
  }
  assert.deepEqual(await server.exited, { code: 0, signal: null });
});
