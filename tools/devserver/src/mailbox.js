'use strict';

// The sample mailbox. Everything here is a pure function of a seed and a
// moment "now", so a client test can start the server twice and compare, and a
// failing test can be replayed with the same seed.

const { FILE_KINDS } = require('./sampleFiles');

const FOLDER_TAGS = ['INBOX', 'SENT', 'DRAFT', 'TRASH', 'SPAM', 'ARCHIVED'];
const ALL_TAGS = [...FOLDER_TAGS, 'PINNED', 'UNREAD', 'REPLY'];

// The fields that the client's validity test requires to be non-empty, by
// their wire names.
const REQUIRED_FIELDS = [
  '_id', 'delivered_to', 'received_from', 'received_date', 'text_data', 'user',
  'provider', 'sender_name', 'text_html', 'provider_email_id', 'thread_id',
];

const DAY_MS = 24 * 60 * 60 * 1000;
const HISTORY_DAYS = 35;

/** A small, fast 32-bit PRNG; good enough for sample data and fully portable. */
function mulberry32(seed) {
  let a = seed >>> 0;
  return function next() {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function makeRandom(seed) {
  const next = mulberry32(seed);
  const rnd = {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
    hex: (n) => {
      let s = '';
      for (let i = 0; i < n; i++) s += '0123456789abcdef'[Math.floor(next() * 16)];
      return s;
    },
    token: (n) => {
      const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
      let s = '';
      for (let i = 0; i < n; i++) s += alphabet[Math.floor(next() * alphabet.length)];
      return s;
    },
    shuffle: (list) => {
      for (let i = list.length - 1; i > 0; i--) {
        const j = Math.floor(next() * (i + 1));
        [list[i], list[j]] = [list[j], list[i]];
      }
      return list;
    },
  };
  return rnd;
}

function seedFrom(value) {
  const n = Number(value);
  if (Number.isInteger(n)) return n >>> 0;
  // Text seeds are hashed (FNV-1a) so "--seed demo" works too.
  let h = 0x811c9dc5;
  for (const ch of String(value)) {
    h ^= ch.codePointAt(0);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

function toBase64(text) {
  return Buffer.from(text, 'utf8').toString('base64');
}

function fromBase64(text) {
  return Buffer.from(text, 'base64').toString('utf8');
}

// ---------------------------------------------------------------------------
// The signed-in sample user and the account used for import tests.

const SAMPLE_USER_ID = '64f1a2b3c4d5e6f708192a3b';

const SAMPLE_USER = {
  _id: SAMPLE_USER_ID,
  first_name: 'Camille',
  last_name: 'Durand',
  email_address: 'camille.durand@example.com',
  verified_email: true,
  google_information: [
    {
      id: '104857392018475639201',
      picture: 'https://images.example.com/avatars/camille.png',
      email: 'camille.durand@example.com',
      verified_email: true,
      refresh_token: '1//dev-refresh-token-camille-primary',
      access_token: 'dev-access-token-camille-primary',
    },
    {
      id: '209384756102938475610',
      picture: 'https://images.example.com/avatars/camille-work.png',
      email: 'c.durand.work@example.org',
      verified_email: true,
      refresh_token: '1//dev-refresh-token-camille-work',
      access_token: 'dev-access-token-camille-work',
    },
  ],
  google_emails: ['camille.durand@example.com', 'c.durand.work@example.org'],
};

const IMPORT_ACCOUNT = {
  id: '318273645509182736455',
  picture: 'https://images.example.com/avatars/camille-archive.png',
  email: 'camille.archive@example.net',
  verified_email: true,
  refresh_token: '1//dev-refresh-token-camille-archive',
  access_token: 'dev-access-token-camille-archive',
};

/** A fresh copy of the sample user, safe to modify. */
function sampleUser() {
  return structuredClone(SAMPLE_USER);
}

/** A fresh copy of the Google account that the import feature links later. */
function importAccount() {
  return structuredClone(IMPORT_ACCOUNT);
}

// ---------------------------------------------------------------------------
// Text material.

const CONTACTS = [
  { name: 'Léa Fontaine', email: 'lea.fontaine@example.fr' },
  { name: 'Jonas Weber', email: 'jonas.weber@example.de' },
  { name: 'Sofía Martínez', email: 'sofia.martinez@example.es' },
  { name: 'Priya Raman', email: 'priya.raman@example.in' },
  { name: 'Tomasz Nowak', email: 't.nowak@example.pl' },
  { name: 'Aiko Tanaka', email: 'aiko.tanaka@example.jp' },
  { name: 'Noah Williams', email: 'noah.williams@example.com' },
  { name: 'Björn Ólafsson', email: 'bjorn@example.is' },
  { name: 'Zoë O\'Connor', email: 'zoe.oconnor@example.ie' },
  { name: 'Mateus Araújo', email: 'mateus.araujo@example.com.br' },
  { name: 'Travel Desk', email: 'no-reply@travel.example.net' },
  { name: 'Billing', email: 'billing@shop.example.com' },
  { name: 'Team Calendar', email: 'calendar@example.org' },
  { name: 'Newsletter ✉️', email: 'news@letters.example.org' },
];

const SPAM_CONTACTS = [
  { name: 'Prize Center', email: 'winner@prizes.example.biz' },
  { name: 'Crypto Gains 🚀', email: 'gains@coins.example.info' },
  { name: 'Pharmacy Deals', email: 'deals@pills.example.info' },
];

const SUBJECTS = [
  'Project kickoff next week',
  'Réunion d\'équipe — ordre du jour',
  'Grüße aus München',
  'Invoice #{n} for your order',
  'Your flight to Lisbon is confirmed ✈️',
  '¡Feliz cumpleaños! 🎉',
  'Quarterly report draft',
  'Quick question about the API',
  'Photos from the weekend 📷',
  'Lunch on Thursday?',
  'Contract review: final version',
  'Weekly digest #{n}',
  'Naïve Bayes results & next steps',
  'Spreadsheet for the budget <Q3>',
  '東京の旅行の計画',
  'Çalışma planı hakkında',
  'Re-scheduling our call',
  'Welcome aboard!',
  'Security alert for your account',
  'Notes from today "retro"',
];

const SPAM_SUBJECTS = [
  'You have WON a prize!!! 💰',
  'Double your coins today',
  'Limited offer: 90% off',
];

const OPENINGS = [
  'Hi Camille,',
  'Bonjour Camille,',
  'Hallo Camille,',
  'Hey,',
  'Dear Ms Durand,',
  'Hola Camille 👋',
];

const SENTENCES = [
  'Here is the document we talked about: {link}.',
  'Could you take a look before Friday? The details are on {link}.',
  'The café near the office is closed, so let\'s meet at the station instead.',
  'I pushed the changes and left a few comments — nothing urgent.',
  'Das Treffen ist am Dienstag um 10 Uhr. Bis dann!',
  'La présentation est prête ; il manque juste les chiffres de juin.',
  'Thanks again for your help with the migration 🙏',
  'Tickets and the itinerary are available at {link}.',
  'Please confirm the amounts in the attached sheet.',
  'ありがとうございます。よろしくお願いします。',
  'We should also loop in the design team for the new icons ✨',
  'Your receipt is at {link} (order reference inside).',
  'Let me know if 3 pm works; otherwise Thursday is fine too.',
  'The build is green again after the fix in the parser.',
];

const SPAM_SENTENCES = [
  'Claim your reward now at {link} before it expires!!!',
  'Guaranteed returns, no risk, act fast: {link}',
];

const SIGN_OFFS = ['Best,', 'Cheers,', 'Merci,', 'Viele Grüße,', 'Thanks,', 'Saludos,'];

const LINKS = [
  'https://docs.example.com/d/8f3k2p/edit',
  'https://calendar.example.org/event?id=42&lang=fr',
  'https://shop.example.com/orders/10482#details',
  'https://travel.example.net/trips/LIS-2291?ref=mail',
  'https://wiki.example.org/wiki/Caf%C3%A9_au_lait',
  'https://example.com/files/report-q3.pdf',
  'https://status.example.io/incidents/123',
];

const SPAM_LINKS = ['https://prizes.example.biz/claim?u=123', 'https://coins.example.info/go'];

const LABELS = ['CATEGORY_PERSONAL', 'CATEGORY_UPDATES', 'CATEGORY_PROMOTIONS', 'CATEGORY_SOCIAL', 'IMPORTANT'];

const ATTACHMENT_NAMES = {
  pdf: ['report-q3.pdf', 'invoice-{n}.pdf', 'boarding pass.pdf', 'contrat_signé.pdf'],
  png: ['screenshot.png', 'logo.png', 'diagram-v2.png'],
  jpeg: ['IMG_{n}.jpeg', 'photo plage.jpeg', 'team.jpeg'],
  txt: ['notes.txt', 'readme.txt', 'log-{n}.txt'],
  docx: ['minutes.docx', 'proposal draft.docx', 'Lebenslauf.docx'],
  xlsx: ['budget.xlsx', 'figures-{n}.xlsx'],
  zip: ['photos.zip', 'source-{n}.zip'],
};
const ATTACHMENT_KINDS = Object.keys(ATTACHMENT_NAMES);

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function fill(template, rnd) {
  return template.replace(/\{n\}/g, () => String(rnd.int(1000, 9999)));
}

/**
 * Builds the plain and HTML forms of one body from sentences whose "{link}"
 * marks are replaced by URLs: in plain text the bare URL, in HTML an anchor.
 */
function composeBody(rnd, { spam, signature }) {
  const sentences = spam ? SPAM_SENTENCES : SENTENCES;
  const links = spam ? SPAM_LINKS : LINKS;
  const count = rnd.int(2, 4);
  const chosen = [];
  for (let i = 0; i < count; i++) chosen.push(rnd.pick(sentences));
  // Every body carries at least one link so link rendering is always exercised.
  if (!chosen.some((s) => s.includes('{link}'))) chosen[0] = sentences.find((s) => s.includes('{link}'));
  const opening = spam ? 'Dear friend,' : rnd.pick(OPENINGS);
  const signOff = rnd.pick(SIGN_OFFS);

  const plainParas = [];
  const htmlParas = [];
  plainParas.push(opening);
  htmlParas.push(`<p>${escapeHtml(opening)}</p>`);
  for (const sentence of chosen) {
    const url = rnd.pick(links);
    plainParas.push(sentence.replace('{link}', url));
    const pieces = sentence.split('{link}').map(escapeHtml);
    htmlParas.push(`<p>${pieces.join(`<a href="${escapeHtml(url)}">${escapeHtml(url)}</a>`)}</p>`);
  }
  plainParas.push(`${signOff}\n${signature}`);
  htmlParas.push(`<p>${escapeHtml(signOff)}<br>${escapeHtml(signature)}</p>`);

  const plain = plainParas.join('\n\n');
  const html = `<html><head><meta charset="utf-8"></head><body>${htmlParas.join('')}</body></html>`;
  return { plain, html };
}

function previewOf(plain) {
  const flat = plain.replace(/\s+/g, ' ').trim();
  return flat.length > 100 ? `${flat.slice(0, 100)}…` : flat;
}

// ---------------------------------------------------------------------------
// Dates. Day boundaries follow the local time zone of the process, as the
// client's day grouping does on the same machine.

function startOfLocalDay(ms, daysBack) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() - daysBack);
  return d.getTime();
}

/**
 * Timestamps, oldest first: a few on each of today, yesterday and the five
 * days before (so every weekday of the last week shows up), the rest spread
 * over the older part of the last five weeks.
 */
function planDates(rnd, nowMs, count) {
  const recentPerDay = Math.max(2, Math.round(count * 0.04));
  const stamps = [];
  for (let i = 0; i < count; i++) {
    let day;
    if (i < recentPerDay * 7) day = i % 7;
    else day = rnd.int(7, HISTORY_DAYS);
    const from = startOfLocalDay(nowMs, day);
    const to = day === 0 ? nowMs : startOfLocalDay(nowMs, day - 1);
    // Whole seconds keep the ISO text short and the dates easy to compare.
    const span = Math.max(1, Math.floor((to - from) / 1000));
    const at = from + rnd.int(0, span - 1) * 1000;
    stamps.push(Math.min(at, nowMs));
  }
  return stamps.sort((a, b) => a - b);
}

// ---------------------------------------------------------------------------
// Roles: which folder each message is in and what it exercises.

function planRoles(rnd, count) {
  const roles = [];
  const quota = (share, min) => Math.max(min, Math.round(count * share));
  const push = (n, role) => { for (let i = 0; i < n; i++) roles.push({ ...role }); };
  push(quota(0.12, 2), { folder: 'SENT' });
  push(quota(0.05, 2), { folder: 'DRAFT' });
  push(quota(0.07, 2), { folder: 'TRASH' });
  push(quota(0.05, 2), { folder: 'SPAM' });
  push(quota(0.14, 2), { folder: 'ARCHIVED' });
  push(quota(0.04, 3), { folder: 'INBOX', pinned: true });
  push(quota(0.05, 3), { folder: 'INBOX', reply: 'id' });
  push(quota(0.03, 3), { folder: 'SENT', reply: 'id' });
  push(quota(0.03, 4), { folder: 'INBOX', reply: 'nested' });
  while (roles.length < count) roles.push({ folder: 'INBOX' });
  roles.length = Math.min(roles.length, count);
  rnd.shuffle(roles);
  return roles;
}

// ---------------------------------------------------------------------------

function newId(rnd, used) {
  for (;;) {
    const id = rnd.hex(24);
    if (!used.has(id)) {
      used.add(id);
      return id;
    }
  }
}

function attachmentFor(rnd, kind, label, blobs) {
  const filename = fill(rnd.pick(ATTACHMENT_NAMES[kind]), rnd);
  const attachmentId = `ANGjdJ${rnd.token(58)}`;
  const data = FILE_KINDS[kind].make(`${label} — ${filename}`);
  blobs.set(attachmentId, data);
  return { filename, mimeType: FILE_KINDS[kind].mimeType, attachmentId, size: data.length };
}

/**
 * Generates a mailbox. Returns { emails, blobs }: the messages as the server
 * sends them (oldest first) and the attachment bytes by attachment id.
 *
 * options: seed, now (Date or ms), count, user (the owner, for addresses and
 * the "user" field), accounts (addresses the mail is delivered to; defaults to
 * the owner's linked accounts).
 */
function generateMailbox(options = {}) {
  const seed = seedFrom(options.seed ?? 1);
  const nowMs = options.now === undefined ? Date.now() : new Date(options.now).getTime();
  if (!Number.isFinite(nowMs)) throw new RangeError('invalid "now"');
  const count = options.count ?? 300;
  if (!Number.isInteger(count) || count < 0) throw new RangeError('count must be a non-negative integer');
  const owner = options.user ?? SAMPLE_USER;
  const ownerId = owner._id ?? SAMPLE_USER_ID;
  const ownerName = `${owner.first_name} ${owner.last_name}`.trim();
  const accounts = options.accounts ?? owner.google_information.map((g) => g.email);

  const rnd = makeRandom(seed);
  const stamps = planDates(rnd, nowMs, count);
  const roles = planRoles(rnd, count);
  // A reply needs an earlier message to answer: the oldest slot never is one.
  if (count > 1 && roles[0].reply) {
    const plain = roles.findIndex((r) => !r.reply);
    if (plain > 0) [roles[0], roles[plain]] = [roles[plain], roles[0]];
  }

  const used = new Set();
  const blobs = new Map();
  const emails = [];
  const kindsToCover = [...ATTACHMENT_KINDS];
  let deepRepliesLeft = 2;

  for (let i = 0; i < count; i++) {
    const role = roles[i];
    const folder = role.folder;
    const account = accounts[rnd.chance(0.75) ? 0 : rnd.int(0, accounts.length - 1)];
    const spam = folder === 'SPAM';
    const contact = rnd.pick(spam ? SPAM_CONTACTS : CONTACTS);
    const outgoing = folder === 'SENT' || folder === 'DRAFT';

    let parent = null;
    if (role.reply && emails.length > 0) {
      const nestedReplies = emails.filter((e) => e.reply && typeof e.reply === 'object' && !(e.reply.reply && typeof e.reply.reply === 'object'));
      if (role.reply === 'nested' && deepRepliesLeft > 0 && nestedReplies.length > 0) {
        // Answer a message that itself nests its parent: two levels deep.
        parent = nestedReplies[nestedReplies.length - 1];
        deepRepliesLeft--;
      } else {
        const plainOnes = emails.filter((e) => !e.reply);
        parent = rnd.pick(plainOnes.length ? plainOnes : emails);
      }
    }

    const signature = outgoing ? ownerName : contact.name;
    const { plain, html } = composeBody(rnd, { spam, signature });
    const subject = parent
      ? `Re: ${parent.subject.replace(/^Re: /, '')}`
      : fill(rnd.pick(spam ? SPAM_SUBJECTS : SUBJECTS), rnd);

    const tags = [folder];
    if (role.pinned) tags.push('PINNED');
    if (parent) tags.push('REPLY');
    if ((folder === 'INBOX' || folder === 'SPAM') && rnd.chance(0.3)) tags.push('UNREAD');
    if (folder === 'INBOX' && role.pinned && !tags.includes('UNREAD') && rnd.chance(0.5)) tags.push('UNREAD');

    // The provider's own labels loosely mirror the tags; archived mail has none.
    const googleLabels = tags
      .filter((t) => t !== 'REPLY' && t !== 'ARCHIVED')
      .map((t) => (t === 'PINNED' ? 'STARRED' : t));
    if (!outgoing && !spam) googleLabels.push(rnd.pick(LABELS));

    const attachments = [];
    const wantsAttachments = !spam && (kindsToCover.length > 0 && i % 5 === 2 ? true : rnd.chance(0.18));
    if (wantsAttachments) {
      const n = kindsToCover.length > 0 ? 1 + (rnd.chance(0.4) ? 1 : 0) : rnd.int(1, 3);
      for (let k = 0; k < n; k++) {
        const kind = kindsToCover.length > 0 ? kindsToCover.shift() : rnd.pick(ATTACHMENT_KINDS);
        attachments.push(attachmentFor(rnd, kind, subject, blobs));
      }
    }

    const cc = rnd.chance(0.2) ? rnd.pick(CONTACTS).email : rnd.chance(0.08) ? `${rnd.pick(CONTACTS).email}, ${rnd.pick(CONTACTS).email}` : '';
    const bcc = outgoing && rnd.chance(0.15) ? rnd.pick(CONTACTS).email : '';

    const email = {
      _id: newId(rnd, used),
      email_preview: previewOf(plain),
      subject,
      delivered_to: outgoing ? contact.email : account,
      reply_to: outgoing ? account : (rnd.chance(0.85) ? contact.email : ''),
      received_from: outgoing ? account : contact.email,
      received_date: new Date(stamps[i]).toISOString(),
      google_labels: googleLabels,
      text_data: toBase64(plain),
      user: ownerId,
      cc,
      bcc,
      attachments,
      provider: 'GMAIL',
      sender_name: outgoing ? ownerName : contact.name,
      text_html: toBase64(html),
      tags,
      provider_email_id: rnd.hex(16),
      thread_id: parent ? parent.thread_id : rnd.hex(16),
      reply: null,
    };
    if (parent) email.reply = role.reply === 'nested' ? structuredClone(parent) : parent._id;
    emails.push(email);
  }

  return { emails, blobs };
}

/**
 * The mailbox of the Google account that the import feature links: another
 * seed and the import account's address, owned by the same user.
 */
function generateSecondAccountMailbox(options = {}) {
  const account = importAccount();
  const base = seedFrom(options.seed ?? 1);
  const { emails, blobs } = generateMailbox({
    seed: (base ^ 0x9e3779b9) >>> 0,
    now: options.now,
    count: options.count ?? 40,
    user: options.user ?? SAMPLE_USER,
    accounts: [account.email],
  });
  return { account, emails, blobs };
}

// ---------------------------------------------------------------------------
// Bulk imports and single incoming messages for the realtime channel.

const IMPORT_FOLDERS = [
  ['INBOX', 0.7], ['SENT', 0.1], ['ARCHIVED', 0.1], ['DRAFT', 0.04], ['SPAM', 0.03], ['TRASH', 0.03],
];

function pickFolder(rnd) {
  let r = rnd.next();
  for (const [folder, share] of IMPORT_FOLDERS) {
    if (r < share) return folder;
    r -= share;
  }
  return 'INBOX';
}

/**
 * A body of a few kilobytes: an opening, several paragraphs of sentences with
 * links, a sign-off. Same shape as composeBody, only longer.
 */
function composeLongBody(rnd, signature) {
  const opening = rnd.pick(OPENINGS);
  const signOff = rnd.pick(SIGN_OFFS);
  const plainParas = [opening];
  const htmlParas = [`<p>${escapeHtml(opening)}</p>`];
  const paragraphs = rnd.int(3, 14);
  for (let p = 0; p < paragraphs; p++) {
    const plain = [];
    const html = [];
    for (let k = rnd.int(2, 6); k > 0; k--) {
      const sentence = rnd.pick(SENTENCES);
      const url = rnd.pick(LINKS);
      plain.push(sentence.replace('{link}', url));
      html.push(sentence.split('{link}').map(escapeHtml).join(`<a href="${escapeHtml(url)}">${escapeHtml(url)}</a>`));
    }
    plainParas.push(plain.join(' '));
    htmlParas.push(`<p>${html.join(' ')}</p>`);
  }
  plainParas.push(`${signOff}\n${signature}`);
  htmlParas.push(`<p>${escapeHtml(signOff)}<br>${escapeHtml(signature)}</p>`);
  return {
    plain: plainParas.join('\n\n'),
    html: `<html><head><meta charset="utf-8"></head><body>${htmlParas.join('')}</body></html>`,
  };
}

// Bodies are drawn from a pool rather than made one per message: an import of
// ten thousand messages would otherwise hold a hundred megabytes of distinct
// Base64 text before the first one is sent. The wire sizes stay the same.
const BODY_POOL_SIZE = 257;

/**
 * Messages as a provider import would deliver them, oldest first. A pure
 * function of its options: seed, count, account (the address the mail was
 * delivered to), user (the owner), now (the newest date), days (how far back
 * the dates reach; 0 puts every message at `now`), size ("realistic": bodies
 * of a few KB and attachment descriptors on about one message in seven;
 * "small": short bodies and no attachments), tags (when given, every message
 * gets a copy of exactly these instead of a drawn folder).
 * Returns { emails, blobs }; attachment ids of the batch share a few small
 * files, so each descriptor still downloads as bytes of its stated size.
 */
function generateImportBatch(options = {}) {
  const blobs = new Map();
  const emails = [...importBatchMessages(options, blobs)];
  return { emails, blobs };
}

/**
 * The messages of generateImportBatch one at a time, for a sender that emits
 * them as they are made: the attachments' bytes go into `blobs` as their
 * messages are made. Each message depends only on the options, not on how far
 * the caller has read.
 */
function* importBatchMessages(options = {}, blobs = new Map()) {
  const count = options.count ?? 100;
  if (!Number.isInteger(count) || count < 0) throw new RangeError('count must be a non-negative integer');
  const nowMs = options.now === undefined ? Date.now() : new Date(options.now).getTime();
  if (!Number.isFinite(nowMs)) throw new RangeError('invalid "now"');
  const size = options.size ?? 'realistic';
  if (size !== 'realistic' && size !== 'small') throw new RangeError('size must be "realistic" or "small"');
  const account = options.account ?? IMPORT_ACCOUNT.email;
  const owner = options.user ?? SAMPLE_USER;
  const ownerId = owner._id ?? SAMPLE_USER_ID;
  const ownerName = `${owner.first_name ?? ''} ${owner.last_name ?? ''}`.trim();
  const days = options.days ?? 365;
  const rnd = makeRandom(seedFrom(`${seedFrom(options.seed ?? 1)}/${account}/${size}`));

  const pool = [];
  for (let i = 0; i < Math.min(count, BODY_POOL_SIZE); i++) {
    const contact = rnd.pick(CONTACTS);
    const body = size === 'realistic' ? composeLongBody(rnd, contact.name) : composeBody(rnd, { spam: false, signature: contact.name });
    pool.push({ contact, preview: previewOf(body.plain), text: toBase64(body.plain), html: toBase64(body.html) });
  }

  const files = ATTACHMENT_KINDS.map((kind) => ({ kind, data: FILE_KINDS[kind].make(`Imported ${kind} — ${account}`) }));

  const stamps = [];
  for (let i = 0; i < count; i++) stamps.push(nowMs - rnd.int(0, days * 86400) * 1000);
  stamps.sort((a, b) => a - b);

  const used = new Set();
  for (let i = 0; i < count; i++) {
    const body = rnd.pick(pool);
    const tags = options.tags ? [...options.tags] : [pickFolder(rnd)];
    const folder = tags[0];
    if (!options.tags && folder === 'INBOX' && rnd.chance(0.25)) tags.push('UNREAD');
    const outgoing = folder === 'SENT' || folder === 'DRAFT';
    const attachments = [];
    if (size === 'realistic' && rnd.chance(0.15)) {
      for (let k = rnd.int(1, 3); k > 0; k--) {
        const file = rnd.pick(files);
        const attachmentId = `ANGjdJ${rnd.token(58)}`;
        blobs.set(attachmentId, file.data);
        attachments.push({
          filename: fill(rnd.pick(ATTACHMENT_NAMES[file.kind]), rnd),
          mimeType: FILE_KINDS[file.kind].mimeType,
          attachmentId,
          size: file.data.length,
        });
      }
    }
    const labels = tags.filter((t) => t !== 'ARCHIVED');
    if (!outgoing) labels.push(rnd.pick(LABELS));
    yield {
      _id: newId(rnd, used),
      email_preview: body.preview,
      subject: fill(rnd.pick(SUBJECTS), rnd),
      delivered_to: outgoing ? body.contact.email : account,
      reply_to: outgoing ? account : body.contact.email,
      received_from: outgoing ? account : body.contact.email,
      received_date: new Date(stamps[i]).toISOString(),
      google_labels: labels,
      text_data: body.text,
      user: ownerId,
      cc: rnd.chance(0.15) ? rnd.pick(CONTACTS).email : '',
      bcc: '',
      attachments,
      provider: 'GMAIL',
      sender_name: outgoing ? ownerName : body.contact.name,
      text_html: body.html,
      tags,
      provider_email_id: rnd.hex(16),
      thread_id: rnd.hex(16),
      reply: null,
    };
  }
}

/** Whether a wire message passes the client's validity test. */
function isValidEmail(email) {
  return REQUIRED_FIELDS.every((key) => typeof email[key] === 'string' && email[key] !== '');
}

module.exports = {
  FOLDER_TAGS,
  ALL_TAGS,
  REQUIRED_FIELDS,
  SAMPLE_USER_ID,
  mulberry32,
  makeRandom,
  seedFrom,
  sampleUser,
  importAccount,
  generateMailbox,
  generateSecondAccountMailbox,
  generateImportBatch,
  importBatchMessages,
  isValidEmail,
  toBase64,
  fromBase64,
  previewOf,
  escapeHtml,
};
