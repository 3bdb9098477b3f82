'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const {
  generateMailbox, generateSecondAccountMailbox, generateImportBatch, isValidEmail, sampleUser, importAccount,
  REQUIRED_FIELDS, FOLDER_TAGS, fromBase64,
} = require('../src/mailbox');
const { crc32 } = require('../src/sampleFiles');

const NOW = new Date('2026-03-18T15:30:00Z');
const WIRE_KEYS = [
  '_id', 'email_preview', 'subject', 'delivered_to', 'reply_to', 'received_from', 'received_date',
  'google_labels', 'text_data', 'user', 'cc', 'bcc', 'attachments', 'provider', 'sender_name',
  'text_html', 'tags', 'provider_email_id', 'thread_id', 'reply',
].sort();

function localDayIndex(ms) {
  const d = new Date(ms);
  d.setHours(12, 0, 0, 0);
  const n = new Date(NOW);
  n.setHours(12, 0, 0, 0);
  return Math.round((n - d) / 86400000);
}

function strictBase64Utf8(text) {
  assert.match(text, /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/);
  // A fatal decoder throws on bytes that are not UTF-8.
  return new TextDecoder('utf-8', { fatal: true }).decode(Buffer.from(text, 'base64'));
}

test('the same seed and moment always give the same mailbox, another seed a different one', () => {
  const a = generateMailbox({ seed: 7, now: NOW });
  const b = generateMailbox({ seed: 7, now: NOW.getTime() });
  assert.deepEqual(a.emails, b.emails);
  assert.deepEqual([...a.blobs], [...b.blobs]);
  const c = generateMailbox({ seed: 8, now: NOW });
  assert.notDeepEqual(c.emails.map((e) => e._id), a.emails.map((e) => e._id));
  assert.equal(generateMailbox({ seed: 7, now: NOW, count: 12 }).emails.length, 12);
});

for (const seed of [1, 2, 99]) {
  test(`mailbox of seed ${seed} holds every record shape the client must handle`, () => {
    const { emails, blobs } = generateMailbox({ seed, now: NOW });
    assert.equal(emails.length, 300);
    const ids = new Set(emails.map((e) => e._id));
    assert.equal(ids.size, emails.length, 'ids are unique');
    const byId = new Map(emails.map((e) => [e._id, e]));
    const tagCount = (tag) => emails.filter((e) => e.tags.includes(tag)).length;

    for (const e of emails) {
      assert.deepEqual(Object.keys(e).sort(), WIRE_KEYS);
      assert.match(e._id, /^[0-9a-f]{24}$/);
      assert.equal(e.provider, 'GMAIL');
      assert.match(e.received_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      const at = Date.parse(e.received_date);
      assert.ok(at <= NOW.getTime() && NOW.getTime() - at < 37 * 86400000, `date in range: ${e.received_date}`);
      const plain = strictBase64Utf8(e.text_data);
      const html = strictBase64Utf8(e.text_html);
      assert.match(plain, /https:\/\/\S+/);
      assert.match(html, /<a href="https:\/\//);
      if (e.tags.includes('PINNED')) assert.ok(e.tags.includes('INBOX'), 'pinned mail is in the inbox');
      assert.equal(e.tags.filter((t) => FOLDER_TAGS.includes(t)).length, 1, 'exactly one folder');
      if (!e.reply) assert.ok(isValidEmail(e), `valid record ${e._id}`);
      for (const a of e.attachments) {
        assert.deepEqual(Object.keys(a).sort(), ['attachmentId', 'filename', 'mimeType', 'size']);
        assert.ok(Number.isInteger(a.size));
        assert.equal(blobs.get(a.attachmentId).length, a.size, `size of ${a.filename}`);
      }
    }
    for (const field of REQUIRED_FIELDS) assert.ok(emails.every((e) => !e.reply ? e[field] !== '' : true), field);

    for (const tag of [...FOLDER_TAGS, 'UNREAD', 'PINNED', 'REPLY']) assert.ok(tagCount(tag) >= 2, `tag ${tag}`);

    // Day sections: today, yesterday, the five days before, and older.
    const days = new Set(emails.map((e) => localDayIndex(Date.parse(e.received_date))));
    for (let d = 0; d <= 6; d++) assert.ok(days.has(d), `a message ${d} days back`);
    assert.ok([...days].some((d) => d > 14), 'older mail');

    // Replies: by id to an earlier message, or nesting it, twice two levels deep.
    const replies = emails.filter((e) => e.reply);
    assert.ok(replies.every((e) => e.tags.includes('REPLY')));
    const byIdReplies = replies.filter((e) => typeof e.reply === 'string');
    assert.ok(byIdReplies.length >= 3);
    for (const e of byIdReplies) {
      const parent = byId.get(e.reply);
      assert.ok(parent && parent.received_date <= e.received_date, 'replies answer earlier mail');
    }
    const depth = (e) => (e.reply && typeof e.reply === 'object' ? 1 + depth(e.reply) : 0);
    assert.ok(replies.filter((e) => depth(e) === 1).length >= 1);
    assert.ok(replies.filter((e) => depth(e) === 2).length >= 2);
    for (const e of replies.filter((r) => depth(r) > 0)) assert.deepEqual(Object.keys(e.reply).sort(), WIRE_KEYS);

    const text = emails.map((e) => `${e.subject}${fromBase64(e.text_data)}`).join('');
    assert.match(text, /[éèüñ]/);
    assert.match(text, /\p{Extended_Pictographic}/u);

    const types = new Set(emails.flatMap((e) => e.attachments.map((a) => a.filename.split('.').pop())));
    for (const ext of ['pdf', 'png', 'jpeg', 'txt', 'docx', 'xlsx', 'zip']) assert.ok(types.has(ext), ext);
  });
}

test('attachment bytes are real files of their stated type', () => {
  const { emails, blobs } = generateMailbox({ seed: 1, now: NOW });
  const seen = new Set();
  for (const a of emails.flatMap((e) => e.attachments)) {
    const bytes = blobs.get(a.attachmentId);
    const ext = a.filename.split('.').pop();
    seen.add(ext);
    switch (ext) {
      case 'png': {
        assert.equal(a.mimeType, 'image/png');
        assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
        // Every chunk's CRC holds and the pixel data inflates to one RGB row.
        let off = 8;
        let idat;
        while (off < bytes.length) {
          const len = bytes.readUInt32BE(off);
          const typed = bytes.subarray(off + 4, off + 8 + len);
          assert.equal(bytes.readUInt32BE(off + 8 + len), crc32(typed));
          if (typed.subarray(0, 4).toString() === 'IDAT') idat = typed.subarray(4);
          off += 12 + len;
        }
        assert.equal(zlib.inflateSync(idat).length, 4);
        break;
      }
      case 'jpeg':
        assert.equal(a.mimeType, 'image/jpeg');
        assert.deepEqual([...bytes.subarray(0, 2), ...bytes.subarray(-2)], [0xff, 0xd8, 0xff, 0xd9]);
        break;
      case 'pdf': {
        assert.equal(a.mimeType, 'application/pdf');
        const text = bytes.toString('latin1');
        assert.ok(text.startsWith('%PDF-1.4') && text.trimEnd().endsWith('%%EOF'));
        const xref = Number(/startxref\n(\d+)/.exec(text)[1]);
        assert.equal(text.slice(xref, xref + 4), 'xref');
        break;
      }
      case 'zip': case 'docx': case 'xlsx': {
        assert.equal(bytes.readUInt32LE(0), 0x04034b50);
        // The end record points at the central directory.
        const end = bytes.length - 22;
        assert.equal(bytes.readUInt32LE(end), 0x06054b50);
        assert.equal(bytes.readUInt32LE(bytes.readUInt32LE(end + 16)), 0x02014b50);
        break;
      }
      case 'txt':
        assert.equal(a.mimeType, 'text/plain');
        new TextDecoder('utf-8', { fatal: true }).decode(bytes);
        break;
      default:
        assert.fail(`unexpected attachment type ${a.filename}`);
    }
  }
  assert.equal(seen.size, 7);
});

test('sample user and the second account', () => {
  const user = sampleUser();
  for (const key of ['first_name', 'last_name', 'email_address']) assert.equal(typeof user[key], 'string');
  assert.equal(user.verified_email, true);
  assert.equal(user.google_information.length, 2);
  for (const g of user.google_information) {
    for (const key of ['id', 'picture', 'email', 'refresh_token', 'access_token']) assert.equal(typeof g[key], 'string', key);
    assert.equal(typeof g.verified_email, 'boolean');
  }
  user.google_information.pop();
  assert.equal(sampleUser().google_information.length, 2, 'callers get their own copy');

  const second = generateSecondAccountMailbox({ seed: 1, now: NOW });
  assert.equal(second.account.email, importAccount().email);
  assert.ok(!sampleUser().google_emails.includes(second.account.email));
  const first = new Set(generateMailbox({ seed: 1, now: NOW }).emails.map((e) => e._id));
  assert.ok(second.emails.length > 0 && second.emails.every((e) => !first.has(e._id)));
  const incoming = second.emails.filter((e) => e.tags.includes('INBOX'));
  assert.ok(incoming.length > 0 && incoming.every((e) => e.delivered_to === second.account.email));
  assert.deepEqual(generateSecondAccountMailbox({ seed: 1, now: NOW }).emails, second.emails);
});

test('import batches: records the client accepts, oldest first, of the stated sizes', async (t) => {
  const cases = [
    { name: 'realistic', options: { size: 'realistic' }, minBody: 400, medianBody: 1500, attachments: true },
    { name: 'small', options: { size: 'small' }, minBody: 50, medianBody: 100, attachments: false },
    { name: 'fixed tags at one moment', options: { size: 'small', tags: ['INBOX', 'UNREAD'], days: 0 }, minBody: 50, medianBody: 100, attachments: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const options = { seed: 3, count: 400, account: 'batch@example.org', now: NOW, ...c.options };
      const { emails, blobs } = generateImportBatch(options);
      assert.equal(emails.length, 400);
      assert.equal(new Set(emails.map((e) => e._id)).size, 400, 'ids are unique');
      const dates = emails.map((e) => e.received_date);
      assert.deepEqual(dates, [...dates].sort());
      for (const e of emails) {
        assert.deepEqual(Object.keys(e).sort(), WIRE_KEYS);
        assert.ok(isValidEmail(e), e._id);
        strictBase64Utf8(e.text_html);
        assert.ok(strictBase64Utf8(e.text_data).length >= c.minBody);
        const at = Date.parse(e.received_date);
        assert.ok(at <= NOW.getTime() && NOW.getTime() - at <= (options.days ?? 365) * 86400000);
        assert.equal(e.tags.filter((tag) => FOLDER_TAGS.includes(tag)).length, 1, 'exactly one folder');
        if (e.tags.includes('INBOX')) assert.equal(e.delivered_to, 'batch@example.org');
        for (const a of e.attachments) assert.equal(blobs.get(a.attachmentId).length, a.size);
      }
      if (options.tags) assert.ok(emails.every((e) => e.tags.join() === options.tags.join()));
      else assert.ok(new Set(emails.map((e) => e.tags[0])).size >= 4, 'several folders');
      if (options.days === 0) assert.ok(dates.every((d) => d === NOW.toISOString()));
      const bodies = emails.map((e) => Buffer.from(e.text_data, 'base64').length).sort((a, b) => a - b);
      assert.ok(bodies[200] >= c.medianBody, `median body ${bodies[200]} bytes`);
      assert.equal(emails.some((e) => e.attachments.length > 0), c.attachments);
      assert.deepEqual(generateImportBatch(options).emails, emails, 'same options, same batch');
    });
  }
  await t.test('each message owns its tag list', () => {
    const { emails } = generateImportBatch({ count: 2, tags: ['INBOX'], now: NOW });
    emails[0].tags.push('PINNED');
    assert.deepEqual(emails[1].tags, ['INBOX']);
  });
  await t.test('another seed or account, other messages', () => {
    const ids = (options) => generateImportBatch({ count: 20, now: NOW, ...options }).emails.map((e) => e._id);
    assert.notDeepEqual(ids({ seed: 1 }), ids({ seed: 2 }));
    assert.notDeepEqual(ids({ account: 'a@example.org' }), ids({ account: 'b@example.org' }));
  });
});
