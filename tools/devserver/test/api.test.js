'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const jwt = require('../src/jwt');
const { startServer, request, mintToken } = require('./helpers');

let server;
let port;
let token;

test.before(async () => {
  server = await startServer();
  port = server.port;
  token = await mintToken(port);
});
test.after(() => server.close());

const call = (method, path, options = {}) => request(port, method, path, { token, ...options });
const reset = () => request(port, 'POST', '/__dev/reset');
const fromB64 = (s) => Buffer.from(s, 'base64').toString('utf8');

function inboxWithAttachments(count = 2) {
  return server.state.listEmails('INBOX').find((e) => e.attachments.length >= count && !e.reply);
}

function sendBody(overrides = {}) {
  return {
    to: 'lea.fontaine@example.fr', cc: null, bcc: null, subject: 'Hello', message: 'Grüße 👋\nsee https://example.com',
    email_provider: 'GMAIL', send_from: 'camille.durand@example.com', attachments: [], ...overrides,
  };
}

test('mail endpoints: status and reply shape', async (t) => {
  const cases = [
    {
      name: 'GET one message',
      run: (e) => call('GET', `/email/${e._id}`),
      status: 200,
      check: (res, e) => assert.deepEqual(res.json, e),
    },
    {
      name: 'GET an unknown message',
      run: () => call('GET', '/email/0123456789abcdef01234567'),
      status: 404,
      check: (res) => assert.deepEqual(res.json, { message: 'Email not found' }),
    },
    {
      name: 'remove-tag answers the message with its new tags',
      run: async (e) => { server.state.updateTags(e._id, () => ['INBOX', 'UNREAD']); return call('PUT', `/email/${e._id}/remove-tag`, { body: { tag: 'UNREAD' } }); },
      status: 200,
      check: (res, e) => { assert.equal(res.json._id, e._id); assert.deepEqual(res.json.tags, ['INBOX']); },
    },
    {
      name: 'remove-tag without a tag',
      run: (e) => call('PUT', `/email/${e._id}/remove-tag`),
      status: 400,
      check: (res) => assert.equal(typeof res.json.message, 'string'),
    },
    ...[['archive', ['ARCHIVED']], ['trash', ['TRASH']], ['move/inbox', ['INBOX']]].map(([action, tags]) => ({
      name: `PUT ${action} replaces the tags`,
      run: async (e) => { server.state.updateTags(e._id, () => ['SPAM', 'UNREAD', 'PINNED']); return call('PUT', `/email/${action}/${e._id}`); },
      status: 200,
      check: (res, e) => assert.deepEqual(server.state.getEmail(e._id).tags, tags),
    })),
    {
      name: 'pin twice adds PINNED once',
      run: async (e) => { await call('PUT', `/email/pin/${e._id}`); return call('PUT', `/email/pin/${e._id}`); },
      status: 200,
      check: (res, e) => assert.equal(server.state.getEmail(e._id).tags.filter((x) => x === 'PINNED').length, 1),
    },
    {
      name: 'unpin removes PINNED',
      run: async (e) => { server.state.updateTags(e._id, () => ['INBOX', 'PINNED']); return call('PUT', `/email/unpin/${e._id}`); },
      status: 200,
      check: (res, e) => assert.deepEqual(server.state.getEmail(e._id).tags, ['INBOX']),
    },
    {
      name: 'PUT archive of an unknown message',
      run: () => call('PUT', '/email/archive/0123456789abcdef01234567'),
      status: 404,
    },
    {
      name: 'DELETE removes the message',
      run: (e) => call('DELETE', `/email/delete/${e._id}`),
      status: 200,
      check: async (res, e) => assert.equal((await call('GET', `/email/${e._id}`)).status, 404),
    },
    {
      name: 'send stores a SENT message with the body in Base64',
      run: () => call('POST', '/email/send', { body: sendBody() }),
      status: 201,
      check: (res) => {
        assert.deepEqual(res.json.tags, ['SENT']);
        assert.equal(fromB64(res.json.text_data), 'Grüße 👋\nsee https://example.com');
        assert.equal(res.json.delivered_to, 'lea.fontaine@example.fr');
        assert.deepEqual(server.state.getEmail(res.json._id), res.json);
      },
    },
    ...[
      ['empty to', { to: '' }],
      ['missing to', { to: undefined }],
      ['null to', { to: null }],
      ['message not a text', { message: 5 }],
      ['attachment with base64 in the URL alphabet', { attachments: [{ name: 'a.bin', mimeType: '', base64Data: 'ab-_' }] }],
      ['attachment with a line break', { attachments: [{ name: 'a.bin', mimeType: '', base64Data: 'YWJj\nZGVm' }] }],
      ['attachment without padding', { attachments: [{ name: 'a.bin', mimeType: '', base64Data: 'YWI' }] }],
    ].map(([name, patch]) => ({
      name: `send refused: ${name}`,
      run: () => call('POST', '/email/send', { body: sendBody(patch) }),
      status: 400,
      check: (res) => { assert.equal(typeof res.json.message, 'string'); assert.equal(server.state.listEmails('SENT').length, sentBefore); },
    })),
    {
      name: 'reply is stored against the answered message',
      run: (e) => call('POST', `/email/${e._id}/reply`, { body: sendBody({ subject: null }) }),
      status: 201,
      check: (res, e) => {
        assert.deepEqual(res.json.tags, ['SENT', 'REPLY']);
        assert.equal(res.json.reply, e._id);
        assert.equal(res.json.thread_id, e.thread_id);
        assert.equal(res.json.subject, `Re: ${e.subject}`);
      },
    },
    {
      name: 'reply to an unknown message',
      run: () => call('POST', '/email/0123456789abcdef01234567/reply', { body: sendBody() }),
      status: 404,
    },
    {
      name: 'draft with absent fields',
      run: () => call('POST', '/email/draft/create', { body: { to: null, cc: null, bcc: null, subject: null, message: 'half', email_provider: 'GMAIL', send_from: null, attachments: [] } }),
      status: 201,
      check: (res) => { assert.deepEqual(res.json.tags, ['DRAFT']); assert.equal(res.json.delivered_to, ''); },
    },
    {
      name: 'one attachment download',
      run: (e) => call('GET', `/email/download/email/${e._id}/attachment/${e.attachments[1].attachmentId}`),
      status: 200,
      check: (res, e) => {
        assert.deepEqual(Object.keys(res.json), ['size', 'data']);
        assert.equal(res.json.size, e.attachments[1].size);
        assert.deepEqual(Buffer.from(res.json.data, 'base64'), server.state.blobs.get(e.attachments[1].attachmentId));
      },
    },
    {
      name: 'all attachments, in attachment order',
      run: (e) => call('GET', `/email/download/email/${e._id}/attachments`),
      status: 200,
      check: (res, e) => assert.deepEqual(res.json.map((r) => Buffer.from(r.data, 'base64').length), e.attachments.map((a) => a.size)),
    },
    {
      name: 'an attachment id of another message',
      run: (e) => {
        const other = server.state.listEmails().find((m) => m._id !== e._id && m.attachments.length && m.attachments[0].attachmentId !== e.attachments[0].attachmentId);
        return call('GET', `/email/download/email/${e._id}/attachment/${other.attachments[0].attachmentId}`);
      },
      status: 404,
    },
  ];

  let sentBefore;
  for (const c of cases) {
    await t.test(c.name, async () => {
      await reset();
      sentBefore = server.state.listEmails('SENT').length;
      const e = inboxWithAttachments();
      const res = await c.run(e);
      assert.equal(res.status, c.status, res.text);
      if (c.check) await c.check(res, e);
    });
  }
});

test('a sent attachment downloads as the same bytes', async () => {
  await reset();
  const bytes = Buffer.from([0, 255, 1, 254, 0x0a, 0x0d]);
  const res = await call('POST', '/email/send', {
    body: sendBody({ attachments: [
      { name: 'empty.txt', mimeType: '', base64Data: '' },
      { name: 'raw.bin', mimeType: 'application/octet-stream', base64Data: bytes.toString('base64') },
    ] }),
  });
  assert.equal(res.status, 201);
  assert.deepEqual(res.json.attachments.map((a) => [a.filename, a.mimeType, a.size]), [['empty.txt', '', 0], ['raw.bin', 'application/octet-stream', 6]]);
  const all = await call('GET', `/email/download/email/${res.json._id}/attachments`);
  assert.deepEqual(all.json, [{ size: 0, data: '' }, { size: 6, data: bytes.toString('base64') }]);
});

test('a saved draft gives back what a client needs to finish it, and goes when deleted', async () => {
  await reset();
  const bytes = Buffer.from('draft file \u0000 bytes');
  const saved = await call('POST', '/email/draft/create', {
    body: {
      to: 'lea.fontaine@example.fr', cc: 'cc@example.org', bcc: 'a@x.org,b@y.org', subject: 'Half done', message: 'To be continued',
      email_provider: 'GMAIL', send_from: 'camille.durand@example.com',
      attachments: [{ name: 'plan.txt', mimeType: 'text/plain', base64Data: bytes.toString('base64') }],
    },
  });
  assert.equal(saved.status, 201);
  const draft = (await call('GET', `/email/${saved.json._id}`)).json;
  assert.deepEqual(
    [draft.delivered_to, draft.cc, draft.bcc, draft.subject, fromB64(draft.text_data), draft.tags],
    ['lea.fontaine@example.fr', 'cc@example.org', 'a@x.org,b@y.org', 'Half done', 'To be continued', ['DRAFT']],
  );
  const [file] = draft.attachments;
  assert.deepEqual([file.filename, file.mimeType, file.size], ['plan.txt', 'text/plain', bytes.length]);
  const one = await call('GET', `/email/download/email/${draft._id}/attachment/${file.attachmentId}`);
  assert.deepEqual(one.json, { size: bytes.length, data: bytes.toString('base64') });

  assert.equal((await call('DELETE', `/email/delete/${draft._id}`)).status, 200);
  assert.equal((await call('GET', `/email/${draft._id}`)).status, 404);
  assert.equal((await call('GET', `/email/download/email/${draft._id}/attachment/${file.attachmentId}`)).status, 404);
});

test('a bad session is refused in the configured way', async (t) => {
  const e = inboxWithAttachments();
  const expired = await mintToken(port, { expiresIn: -5 });
  const foreign = jwt.sign({ user: {}, exp: Math.floor(Date.now() / 1000) + 600 }, 'another-secret');
  const sessions = [
    ['no cookie', {}],
    ['garbage token', { token: 'not-a-jwt' }],
    ['expired token', { token: expired }],
    ['token signed with another secret', { token: foreign }],
    ['token under another cookie name', { token: undefined, headers: { Cookie: `session=${token}` } }],
    ['token only as a bearer header', { token: undefined, headers: { Authorization: `Bearer ${token}` } }],
  ];
  const modes = [
    ['401', 401, 'Unauthorized'],
    ['invalid-credentials', 400, 'Invalid Credentials'],
  ];
  for (const [mode, status, message] of modes) {
    for (const [name, options] of sessions) {
      await t.test(`${mode}: ${name}`, async () => {
        await reset();
        await request(port, 'POST', '/__dev/config', { body: { authFailure: mode, renewToken: true } });
        const res = await request(port, 'PUT', `/email/archive/${e._id}`, options);
        assert.equal(res.status, status);
        assert.deepEqual(res.json, { message });
        assert.equal(res.headers.auth_token, undefined, 'no renewed token without a session');
        assert.notDeepEqual(server.state.getEmail(e._id).tags, ['ARCHIVED'], 'nothing changed');
      });
    }
  }
  await reset();
});

test('renewed token header', async (t) => {
  const e = inboxWithAttachments();
  const user = { _id: 'aaaaaaaaaaaaaaaaaaaaaaaa', first_name: 'Other', last_name: 'User', email_address: 'o@example.com', verified_email: false, google_information: [] };
  const otherToken = await mintToken(port, { user });
  await t.test('true: a fresh token for the same user', async () => {
    await reset();
    await request(port, 'POST', '/__dev/config', { body: { renewToken: true } });
    const res = await request(port, 'GET', `/email/${e._id}`, { token: otherToken });
    const renewed = res.headers.auth_token;
    assert.notEqual(renewed, otherToken);
    const payload = server.state.verifyToken(renewed);
    assert.deepEqual(payload.user, user);
    assert.ok(payload.exp > Date.now() / 1000 + 3000);
    // The renewed token is itself a working session.
    assert.equal((await request(port, 'GET', `/email/${e._id}`, { token: renewed })).status, 200);
  });
  await t.test('a text: exactly that text, also on a forced failure', async () => {
    await reset();
    await request(port, 'POST', '/__dev/config', { body: { renewToken: 'exact.text.here', failStatus: 500 } });
    const res = await call('GET', `/email/${e._id}`);
    assert.equal(res.status, 500);
    assert.equal(res.headers.auth_token, 'exact.text.here');
  });
  await t.test('false: no header', async () => {
    await reset();
    const res = await call('GET', `/email/${e._id}`);
    assert.equal(res.status, 200);
    assert.equal(res.headers.auth_token, undefined);
  });
});

test('forced failure comes after the session check and changes nothing', async () => {
  await reset();
  const e = inboxWithAttachments();
  await request(port, 'POST', '/__dev/config', { body: { failStatus: 503 } });
  for (const [method, path] of [['GET', `/email/${e._id}`], ['PUT', `/email/archive/${e._id}`], ['DELETE', `/email/delete/${e._id}`], ['POST', '/email/send']]) {
    const res = await call(method, path, { body: method === 'POST' ? sendBody() : undefined });
    assert.equal(res.status, 503, `${method} ${path}`);
    assert.deepEqual(res.json, { message: 'Forced failure' });
  }
  assert.equal((await request(port, 'GET', `/email/${e._id}`)).status, 401);
  assert.ok(server.state.getEmail(e._id) && !server.state.getEmail(e._id).tags.includes('ARCHIVED'));
  await reset();
});

// Until the server holds that many sends.
async function held(count) {
  while (server.state.heldSends.length < count) await new Promise((resolve) => setImmediate(resolve));
}

test('held sends are answered once let go, as the server then stands; other requests pass', async () => {
  await reset();
  const e = inboxWithAttachments();
  await request(port, 'POST', '/__dev/config', { body: { holdSends: true } });
  let answered = 0;
  const send = call('POST', '/email/send', { body: sendBody() }).then((res) => { answered += 1; return res; });
  const reply = call('POST', `/email/${e._id}/reply`, { body: sendBody() }).then((res) => { answered += 1; return res; });
  await held(2);
  // Requests sent after the two are answered before them.
  assert.equal((await call('GET', `/email/${e._id}`)).status, 200);
  assert.equal((await call('POST', '/email/draft/create', { body: sendBody() })).status, 201);
  assert.equal(answered, 0);
  await request(port, 'POST', '/__dev/config', { body: { failStatus: 500 } });
  await request(port, 'POST', '/__dev/config', { body: { holdSends: false } });
  assert.deepEqual([(await send).status, (await reply).status], [500, 500]);

  // Let go with a refusal of its own, the server itself answering again.
  await request(port, 'POST', '/__dev/config', { body: { failStatus: null, holdSends: true } });
  const refused = call('POST', '/email/send', { body: sendBody() });
  await held(1);
  assert.deepEqual((await request(port, 'GET', '/__dev/held-sends')).json, { held: 1 });
  assert.equal((await request(port, 'POST', '/__dev/release-sends', { body: { status: 99 } })).status, 400);
  assert.deepEqual((await request(port, 'POST', '/__dev/release-sends', { body: { status: 503 } })).json, { released: 1 });
  assert.equal((await refused).status, 503);
  assert.equal((await call('POST', '/email/send', { body: sendBody() })).status, 201);
  await reset();
});

test('every /email reply sets the visit cookie and never echoes the session', async () => {
  await reset();
  const a = await call('GET', '/email/nope');
  const b = await request(port, 'GET', '/email/nope');
  for (const res of [a, b]) {
    assert.equal(res.headers['set-cookie'].length, 1);
    assert.match(res.headers['set-cookie'][0], /^devserver_visit=\d+; Path=\/$/);
  }
  assert.notEqual(a.headers['set-cookie'][0], b.headers['set-cookie'][0]);
});

test('encoded paths stay one id and are logged as received', async () => {
  await reset();
  const e = inboxWithAttachments();
  const before = structuredClone(server.state.getEmail(e._id));
  await request(port, 'DELETE', '/__dev/requests');
  const probes = [
    ['GET', '/email/..%2Fx', 404, 'Email not found'],
    ['GET', '/email/..%2F__dev%2Frequests', 404, 'Email not found'],
    ['GET', '/email/%2E%2E%2F%2E%2E%2F__dev%2Femails', 404, 'Email not found'],
    ['GET', `/email/download%2Femail%2F${e._id}%2Fattachments`, 404, 'Email not found'],
    ['PUT', `/email/archive%2F${e._id}`, 404, 'Not found'],
    ['DELETE', `/email/delete%2F${e._id}`, 404, 'Not found'],
    ['PUT', `/email/pin/..%2F${e._id}`, 404, 'Email not found'],
    ['GET', '/email/../__dev/requests', 404, 'Not found'],
    ['GET', `/email/${e._id}/`, 404, 'Not found'],
    ['GET', `/EMAIL/${e._id}`, 404, 'Not found'],
    ['GET', `//email/${e._id}`, 404, 'Not found'],
  ];
  for (const [method, path, status, message] of probes) {
    const res = await call(method, path);
    assert.equal(res.status, status, `${method} ${path}`);
    assert.equal(res.json.message, message, `${method} ${path}`);
  }
  assert.deepEqual(server.state.getEmail(e._id), before);

  await call('POST', `/email/${e._id}/reply?lang=fr&x=a%2Fb`, { body: sendBody(), headers: { 'X-Trace': ['one', 'two'] } });
  const log = (await request(port, 'GET', '/__dev/requests')).json;
  assert.deepEqual(log.slice(0, probes.length).map((r) => [r.method, r.path, r.status]), probes.map(([m, p, s]) => [m, p, s]));
  const last = log.at(-1);
  assert.equal(last.path, `/email/${e._id}/reply`);
  assert.deepEqual(last.query, { lang: 'fr', x: 'a/b' });
  assert.deepEqual(last.body, sendBody());
  assert.equal(last.status, 201);
  assert.equal(last.headers.cookie, `auth_token=${token}`);
  assert.deepEqual(last.headers['x-trace'], ['one', 'two']);
  assert.equal(last.headers['content-type'], 'application/json');
  assert.equal(log[0].body, null, 'a request without a body logs null');
});

test('a PUT with a JSON content type but no body logs a null body', async () => {
  await request(port, 'DELETE', '/__dev/requests');
  const e = inboxWithAttachments();
  const res = await call('PUT', `/email/pin/${e._id}`, { headers: { 'Content-Type': 'application/json' }, rawBody: '' });
  assert.equal(res.status, 200);
  const [entry] = (await request(port, 'GET', '/__dev/requests')).json;
  assert.equal(entry.body, null);
  const bad = await call('POST', '/email/send', { headers: { 'Content-Type': 'application/json' }, rawBody: '{"to":' });
  assert.deepEqual([bad.status, bad.json], [400, { message: 'Invalid JSON body' }]);
  await reset();
});

test('dev controls', async (t) => {
  await t.test('token: user, lifetime and a payload of choice', async () => {
    const user = { first_name: 'X' };
    const payload = server.state.verifyToken(await mintToken(port, { user, expiresIn: 120 }));
    assert.deepEqual(payload.user, user);
    assert.equal(payload.exp - payload.iat, 120);
    const bare = jwt.decodeUnverified(await mintToken(port, { payload: { exp: 5 } }));
    assert.deepEqual(bare, { exp: 5 });
    assert.deepEqual(server.state.verifyToken(await mintToken(port)).user, server.state.user);
    assert.equal((await request(port, 'POST', '/__dev/token', { body: { expiresIn: 'soon' } })).status, 400);
  });
  await t.test('config refuses bad values and keeps the old ones', async () => {
    await reset();
    for (const body of [
      { authFailure: '403' }, { renewToken: 1 }, { failStatus: 99 }, { failStatus: 404.5 }, { colour: 'red' },
      { ownMailPushDelayMs: -1 }, { ownMailPushDelayMs: 2.5 }, { ownMailPushDelayMs: '10' }, { ownMailPushDelayMs: 60001 },
      { holdSends: 'yes' },
    ]) {
      assert.equal((await request(port, 'POST', '/__dev/config', { body })).status, 400, JSON.stringify(body));
    }
    const res = await request(port, 'POST', '/__dev/config', { body: { failStatus: 418 } });
    assert.deepEqual(res.json, {
      authFailure: '401', renewToken: false, failStatus: 418, ownMailPushDelayMs: 1000, holdSends: false,
    });
  });
  await t.test('reset restores mailbox, config and log', async () => {
    const e = inboxWithAttachments();
    await request(port, 'POST', '/__dev/config', { body: { failStatus: null } });
    await call('DELETE', `/email/delete/${e._id}`);
    await request(port, 'POST', '/__dev/config', { body: { authFailure: 'invalid-credentials', ownMailPushDelayMs: 0, holdSends: true } });
    await reset();
    assert.ok(server.state.getEmail(e._id));
    assert.deepEqual((await request(port, 'GET', '/__dev/config')).json,
      { authFailure: '401', renewToken: false, failStatus: null, ownMailPushDelayMs: 1000, holdSends: false });
    assert.deepEqual((await request(port, 'GET', '/__dev/requests')).json, []);
  });
  await t.test('emails by tag, newest first', async () => {
    const inbox = (await request(port, 'GET', '/__dev/emails?tag=INBOX')).json;
    assert.ok(inbox.length > 0 && inbox.every((m) => m.tags.includes('INBOX')));
    const dates = inbox.map((m) => m.received_date);
    assert.deepEqual(dates, [...dates].sort().reverse());
    assert.equal((await request(port, 'GET', '/__dev/emails')).json.length, server.state.emails.size);
  });
});

test('routes added to the dev router after start are reachable, unknown ones are 404', async () => {
  server.devRouter.get('/late', (_req, res) => res.json({ late: true }));
  assert.deepEqual((await request(port, 'GET', '/__dev/late')).json, { late: true });
  assert.deepEqual((await request(port, 'GET', '/__dev/nothing')).json, { message: 'Not found' });
});

test('without --dev-controls there is no /__dev', async () => {
  const plain = await startServer({ devControls: false });
  try {
    for (const [method, path] of [['GET', '/__dev/requests'], ['POST', '/__dev/token'], ['POST', '/__dev/reset']]) {
      assert.equal((await request(plain.port, method, path, { body: {} })).status, 404);
    }
  } finally {
    await plain.close();
  }
});
