'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const jwt = require('../src/jwt');
const { generateSecondAccountMailbox, isValidEmail, fromBase64 } = require('../src/mailbox');
const { NOW, startServer, request, mintToken, openChannel } = require('./helpers');

let server;
let port;
let session;

test.before(async () => {
  server = await startServer();
  port = server.port;
  session = await mintToken(port);
});
test.after(() => server.close());

/**
 * A channel that is closed when the test `t` ends, and gone at the server
 * before the next test starts, so connection counts never see leftovers.
 */
async function channel(t, namespace, token) {
  const c = await openChannel(port, namespace, token === undefined ? undefined : { token });
  const id = c.socket.id;
  t.after(async () => {
    c.close();
    const sockets = server.io.of(namespace).sockets;
    for (let i = 0; i < 200 && sockets.has(id); i++) await new Promise((resolve) => setTimeout(resolve, 5));
  });
  return c;
}

async function refusal(namespace, auth) {
  try {
    const c = await openChannel(port, namespace, auth);
    c.close();
  } catch (err) {
    return err.message;
  }
  return 'accepted';
}

/**
 * Events on one connection arrive in the order they were emitted, so once a
 * marker emitted now to this connection has arrived, everything emitted
 * before it has too: what the channel holds then is all it will ever get from
 * earlier actions. The marker itself is taken out again.
 */
async function settled(c, namespace) {
  const id = crypto.randomUUID();
  const isMarker = ([name, arg]) => name === 'test-marker' && arg === id;
  for (const socket of server.io.of(namespace).sockets.values()) {
    if (socket.id === c.socket.id) socket.emit('test-marker', id);
  }
  await c.until((events) => events.some(isMarker));
  c.events.splice(c.events.findIndex(isMarker), 1);
  return [...c.events];
}

/** The connection counts once `pred` holds of them; fails after about a second. */
async function connectionsWhen(pred) {
  for (let i = 0; ; i++) {
    const counts = (await request(port, 'GET', '/__dev/realtime/connections')).json;
    if (pred(counts) || i === 50) return counts;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const LOGIN_SCOPES = ['https://www.googleapis.com/auth/userinfo.profile', 'https://www.googleapis.com/auth/userinfo.email'];
const IMPORT_SCOPES = [
  'https://www.googleapis.com/auth/userinfo.email', 'https://mail.google.com/',
  'https://www.googleapis.com/auth/gmail.modify', 'https://www.googleapis.com/auth/gmail.compose',
  'https://www.googleapis.com/auth/contacts.readonly', 'https://www.googleapis.com/auth/contacts.other.readonly',
];

/** The consent address as the client builds it; a value of undefined drops the key. */
function consentPath(action, token, overrides = {}, extra = '') {
  const values = {
    redirect_uri: 'http://127.0.0.1:3000/auth/google/callback',
    client_id: 'ostrel-dev.apps.example',
    access_type: 'offline',
    response_type: 'code',
    prompt: 'consent',
    scope: (action === 'email' ? IMPORT_SCOPES : LOGIN_SCOPES).join(' '),
    state: JSON.stringify({ action, jwt: token }),
    ...overrides,
  };
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(values)) if (v !== undefined) params.append(k, v);
  return `/dev/consent?${params}${extra}`;
}

const JSON_ACCEPT = { Accept: 'application/json' };
const BROWSER_ACCEPT = { Accept: 'text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8' };

test('channel auth, per namespace', async (t) => {
  const expired = await mintToken(port, { expiresIn: -5 });
  const foreign = jwt.sign({ user: {}, exp: Math.floor(Date.now() / 1000) + 600 }, 'another-secret');
  const uuid = crypto.randomUUID();
  const cases = [
    ['/login', 'a temporary token', { token: uuid }, 'accepted'],
    ['/login', '100 characters', { token: 'x'.repeat(100) }, 'accepted'],
    ['/login', '101 characters', { token: 'x'.repeat(101) }, 'unauthorized'],
    ['/login', 'an empty token', { token: '' }, 'unauthorized'],
    ['/login', 'a number', { token: 42 }, 'unauthorized'],
    ['/login', 'no auth', undefined, 'unauthorized'],
    ['/login', 'auth without "token"', { jwt: uuid }, 'unauthorized'],
    ...['/user', '/email'].flatMap((nsp) => [
      [nsp, 'a session token', { token: session }, 'accepted'],
      [nsp, 'an expired session', { token: expired }, 'unauthorized'],
      [nsp, 'a token of another secret', { token: foreign }, 'unauthorized'],
      [nsp, 'a temporary token', { token: uuid }, 'unauthorized'],
      [nsp, 'no auth', undefined, 'unauthorized'],
      [nsp, 'the session under another key', { jwt: session }, 'unauthorized'],
    ]),
    ['/updates', 'a namespace that does not exist', { token: session }, 'Invalid namespace'],
  ];
  for (const [nsp, name, auth, expected] of cases) {
    await t.test(`${nsp}: ${name}`, async () => {
      assert.equal(await refusal(nsp, auth), expected);
    });
  }
  // Closing is asynchronous at the server: wait for it rather than race it.
  const counts = await connectionsWhen((c) => c.login + c.user + c.email === 0);
  assert.deepEqual(counts, { login: 0, user: 0, email: 0, loginTokens: [] }, 'refused and closed ones are not counted');
});

test('login connections are kept per temporary token until each one closes', async (t) => {
  const older = await channel(t, '/login', 'token-a');
  const newer = await channel(t, '/login', 'token-a');
  const other = await channel(t, '/login', 'token-b');
  await channel(t, '/email', session);
  assert.deepEqual(await connectionsWhen(() => true), { login: 3, user: 0, email: 1, loginTokens: ['token-a', 'token-b'] });

  older.close();
  assert.deepEqual((await connectionsWhen((c) => c.login === 2)).loginTokens, ['token-a', 'token-b']);
  const res = await request(port, 'GET', consentPath('login', 'token-a'), { headers: JSON_ACCEPT });
  assert.equal(res.json.connections, 1);
  await newer.until((events) => events.length === 1);

  newer.close();
  other.close();
  assert.deepEqual(await connectionsWhen((c) => c.login === 0), { login: 0, user: 0, email: 1, loginTokens: [] });
});

test('sign-in through the consent page, as a browser does it', async (t) => {
  const temporary = crypto.randomUUID();
  const [first, second, other] = [await channel(t, '/login', temporary), await channel(t, '/login', temporary), await channel(t, '/login', crypto.randomUUID())];

  const page = await request(port, 'GET', consentPath('login', temporary), { headers: BROWSER_ACCEPT });
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.match(page.text, /camille\.durand@example\.com/);
  const action = /<form method="post" action="([^"]+)">/.exec(page.text);
  assert.ok(action, 'the page has a form to continue');
  assert.deepEqual(await settled(first, '/login'), [], 'showing the page signs nobody in');

  const target = action[1].replace(/&amp;/g, '&');
  const done = await request(port, 'POST', target, { headers: { ...BROWSER_ACCEPT, 'Content-Type': 'application/x-www-form-urlencoded' }, rawBody: '' });
  assert.equal(done.status, 200, done.text);
  assert.match(done.text, /You can close this window/);

  const [[event, payload]] = await first.until((events) => events.length === 1);
  assert.equal(event, 'user-ready');
  assert.deepEqual(Object.keys(payload), ['token']);
  assert.deepEqual(await settled(second, '/login'), [['user-ready', payload]], 'every connection with the token hears of it');
  assert.deepEqual(await settled(other, '/login'), [], 'a connection with another token hears nothing');

  // The new session opens the mail channels and works on the REST interface.
  assert.deepEqual(server.state.verifyToken(payload.token).user, server.state.user);
  const someId = server.state.listEmails('INBOX')[0]._id;
  assert.equal((await request(port, 'GET', `/email/${someId}`, { token: payload.token })).status, 200);
  await channel(t, '/email', payload.token);
  await channel(t, '/user', payload.token);
});

test('ways to finish the consent without a click', async (t) => {
  const cases = [
    ['GET with auto=1', (tok) => request(port, 'GET', consentPath('login', tok, {}, '&auto=1')), 'html'],
    ['GET asking for JSON', (tok) => request(port, 'GET', consentPath('login', tok), { headers: JSON_ACCEPT }), 'json'],
    ['POST with the query', (tok) => request(port, 'POST', consentPath('login', tok), { headers: JSON_ACCEPT }), 'json'],
    ['POST with the keys as a JSON body', (tok) => request(port, 'POST', '/dev/consent', {
      headers: JSON_ACCEPT, body: Object.fromEntries(new URLSearchParams(consentPath('login', tok).split('?')[1])),
    }), 'json'],
    ['POST with the keys as a form', (tok) => request(port, 'POST', '/dev/consent', {
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, rawBody: consentPath('login', tok).split('?')[1],
    }), 'html'],
  ];
  for (const [name, finish, kind] of cases) {
    await t.test(name, async (t) => {
      const temporary = crypto.randomUUID();
      const c = await channel(t, '/login', temporary);
      const res = await finish(temporary);
      assert.equal(res.status, 200, res.text);
      const [[event, payload]] = await c.until((events) => events.length === 1);
      assert.equal(event, 'user-ready');
      if (kind === 'json') {
        assert.deepEqual(res.json, { action: 'login', connections: 1, token: payload.token, warnings: [] });
      } else {
        assert.match(res.text, /You can close this window/);
      }
    });
  }
  await t.test('HEAD with auto=1 only looks', async (t) => {
    const temporary = crypto.randomUUID();
    const c = await channel(t, '/login', temporary);
    assert.equal((await request(port, 'HEAD', consentPath('login', temporary, {}, '&auto=1'))).status, 200);
    assert.deepEqual(await settled(c, '/login'), []);
  });
});

test('a consent for a temporary token that no login connection presented is 409 and emits nothing', async (t) => {
  const waiting = await channel(t, '/login', crypto.randomUUID());
  for (const accept of [JSON_ACCEPT, BROWSER_ACCEPT]) {
    const res = await request(port, 'POST', consentPath('login', crypto.randomUUID()), { headers: accept });
    assert.equal(res.status, 409);
    assert.match(accept === JSON_ACCEPT ? res.json.message : res.text, /login connection/);
  }
  const page = await request(port, 'GET', consentPath('login', 'nobody-waits'), { headers: BROWSER_ACCEPT });
  assert.equal(page.status, 200);
  assert.match(page.text, /Continue will fail/);
  assert.deepEqual(await settled(waiting, '/login'), []);
});

test('consent queries the client could not have built are 400 with the reason', async (t) => {
  const temporary = crypto.randomUUID();
  const waiting = await channel(t, '/login', temporary);
  const cases = [
    ['no state', { state: undefined }, /"state" is missing/],
    ['no scope', { scope: undefined }, /"scope" is missing/],
    ['empty scope', { scope: '' }, /"scope" is empty/],
    ['scopes separated by two spaces', { scope: LOGIN_SCOPES.join('  ') }, /single spaces/],
    ['response_type token', { response_type: 'token' }, /"response_type" must be "code"/],
    ['access_type online', { access_type: 'online' }, /"access_type" must be "offline"/],
    ['prompt none', { prompt: 'none' }, /"prompt" must be "consent"/],
    ['empty client_id (no GOOGLE_CLIENT_ID)', { client_id: '' }, /"client_id" is empty/],
    ['empty redirect_uri', { redirect_uri: '' }, /"redirect_uri" is empty/],
    ['relative redirect_uri', { redirect_uri: '/auth/google/callback' }, /absolute/],
    ['state not JSON', { state: `action=login&jwt=${temporary}` }, /not JSON/],
    ['state a JSON text', { state: JSON.stringify(temporary) }, /JSON object/],
    ['state with another action', { state: JSON.stringify({ action: 'signup', jwt: temporary }) }, /"action"/],
    ['state without jwt', { state: JSON.stringify({ action: 'login' }) }, /"jwt"/],
    ['state with an empty jwt', { state: JSON.stringify({ action: 'login', jwt: '' }) }, /"jwt"/],
    ['state jwt under another key', { state: JSON.stringify({ action: 'login', token: temporary }) }, /"jwt"/],
  ];
  for (const [name, overrides, reason] of cases) {
    await t.test(name, async () => {
      const res = await request(port, 'GET', consentPath('login', temporary, overrides, '&auto=1'));
      assert.equal(res.status, 400);
      assert.match(res.headers['content-type'], /^text\/plain/);
      assert.match(res.text, reason);
    });
  }
  for (const [name, extra, reason] of [
    ['a repeated key', `&state=${encodeURIComponent(JSON.stringify({ action: 'login', jwt: temporary }))}`, /more than once/],
    ['an unknown key', '&login_hint=x', /unknown query key "login_hint"/],
    ['auto=2', '&auto=2', /"auto"/],
  ]) {
    await t.test(name, async () => {
      const res = await request(port, 'POST', consentPath('login', temporary, {}, extra));
      assert.equal(res.status, 400);
      assert.match(res.text, reason);
    });
  }
  assert.deepEqual(await settled(waiting, '/login'), [], 'no bad query signed anybody in');
});

test('departures a provider would accept pass with warnings', async (t) => {
  const cases = [
    ['state with spaces', (tok) => ({ state: `{"action": "login", "jwt": "${tok}"}` }), /compact JSON/],
    ['state with the keys swapped', (tok) => ({ state: JSON.stringify({ jwt: tok, action: 'login' }) }), /compact JSON/],
    ['the import scopes on a sign-in', () => ({ scope: IMPORT_SCOPES.join(' ') }), /scope/],
    ['a scope missing', () => ({ scope: LOGIN_SCOPES[0] }), /scope/],
  ];
  for (const [name, overrides, warning] of cases) {
    await t.test(name, async (t) => {
      const temporary = crypto.randomUUID();
      const c = await channel(t, '/login', temporary);
      const res = await request(port, 'GET', consentPath('login', temporary, overrides(temporary)), { headers: JSON_ACCEPT });
      assert.equal(res.status, 200, res.text);
      assert.equal(res.json.warnings.length, 1);
      assert.match(res.json.warnings[0], warning);
      await c.until((events) => events.length === 1);
    });
  }
  await t.test('keys in another order', async (t) => {
    const temporary = crypto.randomUUID();
    await channel(t, '/login', temporary);
    const query = new URLSearchParams(consentPath('login', temporary).split('?')[1]);
    const reversed = new URLSearchParams([...query].reverse());
    const res = await request(port, 'GET', `/dev/consent?${reversed}`, { headers: JSON_ACCEPT });
    assert.equal(res.status, 200);
    assert.match(res.json.warnings.join(), /order/);
  });
});

test('account import through the consent page', async (t) => {
  const other = { ...server.state.user, _id: 'aaaaaaaaaaaaaaaaaaaaaaaa', email_address: 'someone@example.com' };
  const expected = generateSecondAccountMailbox({ seed: 1, now: NOW }).emails.map((e) => e._id);

  await t.test('the user\'s email connections get the burst in order, then the account address', async (t) => {
    await request(port, 'POST', '/__dev/reset');
    const mine = [await channel(t, '/email', session), await channel(t, '/email', await mintToken(port))];
    const theirs = await channel(t, '/email', await mintToken(port, { user: other }));

    const res = await request(port, 'GET', consentPath('email', session), { headers: JSON_ACCEPT });
    assert.equal(res.status, 200, res.text);
    assert.deepEqual(res.json, { action: 'email', account: 'camille.archive@example.net', count: expected.length, connections: 2, warnings: [] });

    for (const c of mine) {
      const events = await c.until((ev) => ev.some(([name]) => name === 'finished-importing-emails'));
      assert.deepEqual(events.map(([name]) => name), [...expected.map(() => 'imported-email'), 'finished-importing-emails']);
      assert.deepEqual(events.slice(0, -1).map(([, m]) => m._id), expected);
      assert.deepEqual(events.at(-1).slice(1), ['camille.archive@example.net'], 'the address is a bare text');
    }
    assert.deepEqual(await settled(theirs, '/email'), [], 'another user\'s channel gets nothing');

    // What was imported is on the server too, for the client's later calls.
    const first = mine[0].events[0][1];
    assert.equal(first.delivered_to === 'camille.archive@example.net' || first.received_from === 'camille.archive@example.net', true);
    const got = await request(port, 'GET', `/email/${first._id}`, { token: session });
    assert.deepEqual(got.json, first);
  });

  await t.test('the page names the account to be linked', async (t) => {
    await channel(t, '/email', session);
    const page = await request(port, 'GET', consentPath('email', session), { headers: BROWSER_ACCEPT });
    assert.equal(page.status, 200);
    assert.match(page.text, /camille\.archive@example\.net/);
    assert.doesNotMatch(page.text, /Continue will fail/);
  });

  const refusals = [
    ['an expired session', async () => mintToken(port, { expiresIn: -5 }), 401, /not accepted \(expired\)/],
    ['a token of another secret', async () => jwt.sign({ user: {}, exp: Math.floor(Date.now() / 1000) + 60 }, 'x'), 401, /not accepted \(signature\)/],
    ['a temporary token', async () => crypto.randomUUID(), 401, /not accepted/],
    ['a user without an open email channel', async () => mintToken(port, { user: { ...other, _id: 'bbbbbbbbbbbbbbbbbbbbbbbb' } }), 409, /email connection/],
  ];
  for (const [name, tokenOf, status, reason] of refusals) {
    await t.test(`refused: ${name}`, async (t) => {
      await request(port, 'POST', '/__dev/reset');
      const watching = await channel(t, '/email', session);
      const before = server.state.emails.size;
      const res = await request(port, 'GET', consentPath('email', await tokenOf(), {}, '&auto=1'));
      assert.equal(res.status, status);
      assert.match(res.text, reason);
      assert.equal(server.state.emails.size, before, 'nothing was stored');
      assert.deepEqual(await settled(watching, '/email'), []);
    });
  }
});

test('dev control: new-email', async (t) => {
  const post = (body) => request(port, 'POST', '/__dev/realtime/new-email', { body });
  await request(port, 'POST', '/__dev/reset');
  const newestSample = server.state.listEmails()[0].received_date;

  await t.test('a generated message is pushed, valid, unread, newer than the mailbox and stored', async (t) => {
    const c = await channel(t, '/email', session);
    const first = (await post({})).json;
    const second = (await post({ valid: true })).json;
    const events = await c.until((ev) => ev.length === 2);
    assert.deepEqual(events, [['new-gmail-email', first], ['new-gmail-email', second]]);
    assert.notEqual(first._id, second._id);
    for (const m of [first, second]) {
      assert.ok(isValidEmail(m));
      assert.deepEqual(m.tags, ['INBOX', 'UNREAD']);
      assert.ok(m.received_date > newestSample, `${m.received_date} after ${newestSample}`);
      assert.equal(m.delivered_to, 'camille.durand@example.com');
      assert.ok(fromBase64(m.text_data).length > 0);
      assert.deepEqual((await request(port, 'GET', `/email/${m._id}`, { token: session })).json, m);
    }
  });

  await t.test('"valid": false fails the client\'s rule on the provider only', async (t) => {
    const c = await channel(t, '/email', session);
    const m = (await post({ valid: false })).json;
    assert.equal(isValidEmail(m), false);
    assert.equal(m.provider, '');
    assert.ok(isValidEmail({ ...m, provider: 'GMAIL' }));
    assert.deepEqual(await c.until((ev) => ev.length === 1), [['new-gmail-email', m]]);
  });

  await t.test('a given message goes out exactly as given', async (t) => {
    const c = await channel(t, '/email', session);
    const given = { _id: 'given-1', subject: 'Only a subject', tags: ['INBOX'], odd: [1, null] };
    assert.deepEqual((await post({ message: given })).json, given);
    assert.deepEqual(await c.until((ev) => ev.length === 1), [['new-gmail-email', given]]);
    assert.deepEqual(server.state.getEmail('given-1'), given);
  });

  await t.test('bad bodies', async () => {
    for (const body of [{ valid: 'no' }, { message: 'text' }, { message: [] }, { message: {}, valid: false }, { colour: 1 }]) {
      const res = await post(body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(typeof res.json.message, 'string');
    }
  });
});

test('sent mail, replies and drafts come back on /email after the configured delay', async (t) => {
  const config = (body) => request(port, 'POST', '/__dev/config', { body });
  const sendBody = (patch = {}) => ({
    to: 'someone@example.org', cc: null, bcc: null, subject: 'Hello', message: 'Body text',
    email_provider: 'GMAIL', send_from: 'camille.durand@example.com', attachments: [], ...patch,
  });
  const parent = () => server.state.listEmails('INBOX')[0];
  // The timers of earlier pushes have all fired (or been dropped).
  const noneWaiting = async () => {
    for (let i = 0; i < 400 && server.realtime.ownMailTimers.size > 0; i++) await new Promise((r) => setTimeout(r, 5));
    assert.equal(server.realtime.ownMailTimers.size, 0);
  };
  await request(port, 'POST', '/__dev/reset');
  t.after(() => request(port, 'POST', '/__dev/reset'));

  const cases = [
    ['send', () => '/email/send', sendBody(), ['SENT']],
    ['reply', () => `/email/${parent()._id}/reply`, sendBody({ subject: null }), ['SENT', 'REPLY']],
    ['draft', () => '/email/draft/create', { message: 'half written', to: null }, ['DRAFT']],
  ];
  for (const [name, path, body, tags] of cases) {
    await t.test(`${name}: pushed as stored, to the user's connections only`, async (t) => {
      await config({ ownMailPushDelayMs: 0 });
      const mine = await channel(t, '/email', session);
      const other = await channel(t, '/email', await mintToken(port, { user: { _id: 'someone-else' } }));
      const res = await request(port, 'POST', path(), { token: session, body });
      assert.equal(res.status, 201);
      assert.deepEqual(res.json.tags, tags);
      const events = await mine.until((ev) => ev.length === 1);
      assert.deepEqual(events, [['new-gmail-email', res.json]]);
      assert.deepEqual(server.state.getEmail(res.json._id), res.json);
      assert.ok(isValidEmail(res.json) || name === 'draft', 'a sent message passes the client\'s validity test');
      assert.deepEqual(await settled(other, '/email'), []);
    });
  }

  await t.test('the push waits the configured time, 1 s unless set', async (t) => {
    await request(port, 'POST', '/__dev/reset');
    const c = await channel(t, '/email', session);
    const started = Date.now();
    const res = await request(port, 'POST', '/email/send', { token: session, body: sendBody() });
    assert.deepEqual(await settled(c, '/email'), [], 'nothing before the delay');
    await c.until((ev) => ev.length === 1);
    // Node may fire a timer a millisecond early; never a whole delay early.
    assert.ok(Date.now() - started >= 990, `${Date.now() - started} ms`);
    assert.equal(c.events[0][1]._id, res.json._id);
  });

  await t.test('a message deleted or a mailbox reset before the push is not pushed', async (t) => {
    await config({ ownMailPushDelayMs: 1000 });
    const c = await channel(t, '/email', session);
    const gone = (await request(port, 'POST', '/email/send', { token: session, body: sendBody() })).json;
    assert.equal((await request(port, 'DELETE', `/email/delete/${gone._id}`, { token: session })).status, 200);
    await request(port, 'POST', '/email/draft/create', { token: session, body: { message: 'x' } });
    await request(port, 'POST', '/__dev/reset');
    await noneWaiting();
    assert.deepEqual(await settled(c, '/email'), []);
  });
});

test('dev control: import', async (t) => {
  const post = (body) => request(port, 'POST', '/__dev/realtime/import', { body });
  const finished = (ev) => ev.some(([name]) => name === 'finished-importing-emails');

  await t.test('N messages in order, then the account, to every email connection', async (t) => {
    await request(port, 'POST', '/__dev/reset');
    const channels = [await channel(t, '/email', session), await channel(t, '/email', await mintToken(port, { user: { _id: 'cccccccccccccccccccccccc' } }))];
    const res = await post({ count: 60, account: 'imported@example.org' });
    assert.equal(res.status, 200);
    assert.deepEqual(Object.keys(res.json).sort(), ['account', 'connections', 'count', 'ms']);
    assert.deepEqual([res.json.count, res.json.account, res.json.connections], [60, 'imported@example.org', 2]);
    const lists = [];
    for (const c of channels) {
      const events = await c.until(finished);
      assert.equal(events.length, 61);
      assert.ok(events.slice(0, 60).every(([name]) => name === 'imported-email'));
      assert.deepEqual(events[60], ['finished-importing-emails', 'imported@example.org']);
      lists.push(events.slice(0, 60).map(([, m]) => m));
    }
    assert.deepEqual(lists[0], lists[1]);
    const messages = lists[0];
    const dates = messages.map((m) => m.received_date);
    assert.deepEqual(dates, [...dates].sort(), 'oldest first');
    assert.ok(messages.filter((m) => m.tags.includes('INBOX')).every((m) => m.delivered_to === 'imported@example.org'));
    assert.ok(messages.every((m) => server.state.getEmail(m._id)), 'stored for later REST calls');
    // Realistic sizes: bodies of a few KB and some attachments that download.
    const bodySizes = messages.map((m) => Buffer.from(m.text_data, 'base64').length).sort((a, b) => a - b);
    assert.ok(bodySizes[30] > 1000, `median body ${bodySizes[30]} bytes`);
    const withFiles = messages.find((m) => m.attachments.length > 0);
    assert.ok(withFiles, 'some messages carry attachment descriptors');
    const file = await request(port, 'GET', `/email/download/email/${withFiles._id}/attachment/${withFiles.attachments[0].attachmentId}`, { token: session });
    assert.equal(file.json.size, withFiles.attachments[0].size);
  });

  await t.test('same seed, same messages; another seed, others', async (t) => {
    const c = await channel(t, '/email', session);
    await post({ count: 5, size: 'small' });
    await post({ count: 5, size: 'small' });
    await post({ count: 5, size: 'small', seed: 'other' });
    const events = await c.until((ev) => ev.filter(([name]) => name === 'finished-importing-emails').length === 3);
    const ids = events.filter(([name]) => name === 'imported-email').map(([, m]) => m._id);
    assert.deepEqual(ids.slice(0, 5), ids.slice(5, 10));
    assert.equal(new Set([...ids.slice(0, 5), ...ids.slice(10)]).size, 10);
    assert.equal(events.find(([name]) => name === 'finished-importing-emails')[1], 'camille.archive@example.net', 'the default account');
  });

  await t.test('count 0 still ends the import', async (t) => {
    const c = await channel(t, '/email', session);
    await post({ count: 0 });
    assert.deepEqual(await c.until(finished), [['finished-importing-emails', 'camille.archive@example.net']]);
  });

  await t.test('bad bodies', async () => {
    for (const body of [{}, { count: -1 }, { count: 1.5 }, { count: '3' }, { count: 100001 }, { count: 1, account: '' }, { count: 1, size: 'huge' }, { count: 1, seed: {} }, { count: 1, extra: 1 }]) {
      assert.equal((await post(body)).status, 400, JSON.stringify(body));
    }
  });
});

test('an import of 10,000 messages reaches the client quickly', async (t) => {
  await request(port, 'POST', '/__dev/reset');
  const c = await channel(t, '/email', session);
  const started = Date.now();
  const res = await request(port, 'POST', '/__dev/realtime/import', { body: { count: 10000 } });
  assert.equal(res.status, 200);
  const events = await c.until((ev) => ev.length === 10001, 25000);
  // About 3 s on an idle two-core machine and 9 s on a busy one, client
  // included; the bound only catches a burst that has become quadratic or
  // paced.
  const ms = Date.now() - started;
  assert.ok(ms < 15000, `took ${ms} ms`);
  assert.equal(events.at(-1)[0], 'finished-importing-emails');
  assert.equal(new Set(events.slice(0, -1).map(([, m]) => m._id)).size, 10000);
  for (let i = 1; i < 10000; i++) assert.ok(events[i][1].received_date >= events[i - 1][1].received_date);
  await request(port, 'POST', '/__dev/reset');
});

test('dev controls: error, renew, new-gmail-account, connections', async (t) => {
  await t.test('error with and without a message, on /email only', async (t) => {
    const email = await channel(t, '/email', session);
    const user = await channel(t, '/user', session);
    assert.deepEqual((await request(port, 'POST', '/__dev/realtime/error', { body: { message: 'Quota exceeded' } })).json,
      { payload: { message: 'Quota exceeded' }, connections: 1 });
    await request(port, 'POST', '/__dev/realtime/error');
    assert.deepEqual(await email.until((ev) => ev.length === 2), [['error', { message: 'Quota exceeded' }], ['error', {}]]);
    assert.deepEqual(await settled(user, '/user'), []);
    assert.equal((await request(port, 'POST', '/__dev/realtime/error', { body: { message: 3 } })).status, 400);
  });

  await t.test('renew: each user connection gets a working token for its own user', async (t) => {
    const other = { _id: 'dddddddddddddddddddddddd', first_name: 'Other' };
    const mine = await channel(t, '/user', session);
    const theirs = await channel(t, '/user', await mintToken(port, { user: other }));
    const res = (await request(port, 'POST', '/__dev/realtime/renew')).json;
    assert.equal(res.connections, 2);
    const [[ev1, token1]] = await mine.until((ev) => ev.length === 1);
    const [[ev2, token2]] = await theirs.until((ev) => ev.length === 1);
    assert.deepEqual([ev1, ev2], ['update-user-credentials', 'update-user-credentials']);
    assert.equal(typeof token1, 'string', 'the payload is the bare token text');
    assert.notEqual(token1, session);
    assert.deepEqual(server.state.verifyToken(token1).user, server.state.user);
    assert.deepEqual(server.state.verifyToken(token2).user, other);
    assert.deepEqual(new Set(res.tokens), new Set([token1, token2]));
  });

  await t.test('renew with a given text sends that text', async (t) => {
    const c = await channel(t, '/user', session);
    await request(port, 'POST', '/__dev/realtime/renew', { body: { token: 'not.a.jwt' } });
    assert.deepEqual(await c.until((ev) => ev.length === 1), [['update-user-credentials', 'not.a.jwt']]);
    assert.equal((await request(port, 'POST', '/__dev/realtime/renew', { body: { token: 7 } })).status, 400);
  });

  await t.test('new-gmail-account: an account object, or the payload given', async (t) => {
    const c = await channel(t, '/user', session);
    const res = (await request(port, 'POST', '/__dev/realtime/new-gmail-account')).json;
    assert.equal(res.payload.email, 'camille.archive@example.net');
    assert.equal(res.payload.refresh_token, undefined, 'no provider tokens');
    await request(port, 'POST', '/__dev/realtime/new-gmail-account', { body: { payload: 'just text' } });
    assert.deepEqual(await c.until((ev) => ev.length === 2), [['new-gmail-account', res.payload], ['new-gmail-account', 'just text']]);
  });

  await t.test('connections', async (t) => {
    await channel(t, '/login', 'tok-1');
    await channel(t, '/user', session);
    await channel(t, '/email', session);
    await channel(t, '/email', session);
    assert.deepEqual((await request(port, 'GET', '/__dev/realtime/connections')).json, { login: 1, user: 1, email: 2, loginTokens: ['tok-1'] });
  });
});

test('without --dev-controls: no realtime controls, but the channels and the consent page work', async () => {
  const plain = await startServer({ devControls: false });
  try {
    assert.equal((await request(plain.port, 'GET', '/__dev/realtime/connections')).status, 404);
    assert.equal((await request(plain.port, 'POST', '/__dev/realtime/new-email', { body: {} })).status, 404);
    const temporary = crypto.randomUUID();
    const c = await openChannel(plain.port, '/login', { token: temporary });
    try {
      assert.equal((await request(plain.port, 'GET', consentPath('login', temporary, {}, '&auto=1'))).status, 200);
      const [[event, { token }]] = await c.until((ev) => ev.length === 1);
      assert.equal(event, 'user-ready');
      assert.ok(plain.state.verifyToken(token));
    } finally {
      c.close();
    }
  } finally {
    await plain.close();
  }
});

test('the consent page is in the request log with its query', async (t) => {
  await request(port, 'DELETE', '/__dev/requests');
  const temporary = crypto.randomUUID();
  await channel(t, '/login', temporary);
  await request(port, 'GET', consentPath('login', temporary, {}, '&auto=1'));
  const [entry] = (await request(port, 'GET', '/__dev/requests')).json;
  assert.equal(entry.path, '/dev/consent');
  assert.deepEqual(JSON.parse(entry.query.state), { action: 'login', jwt: temporary });
  assert.equal(entry.status, 200);
});
