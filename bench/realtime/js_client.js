#!/usr/bin/env node
// The baseline of bench_realtime_import: the official socket.io-client (the development server's
// own dev dependency, loaded by absolute path) receiving the same import burst on "/email".
//
// Same steps as our client: a session minted by the server, a WebSocket-only connection to
// "/email" with {auth: {token}}, joined before anything is measured; then the import request,
// and the clock and process.cpuUsage() run from just before it until "finished-importing-emails"
// has arrived after N "imported-email" events. Every message is kept in a list, as our client
// lists them.
//
// Modes (what each message costs beyond receiving it):
//   delivered  socket.io-client's own decoding only: one JSON.parse of each packet's text
//   reparse    plus one JSON.stringify and one JSON.parse of the payload (a parse of the
//              message's own text, as a client that reads it from raw text would do)
//   decode     reparse, plus the two Base64 bodies decoded to text (what our client's
//              Email::fromJson does as well)
//
// Prints a readable block and one line "RESULT key=value ...". Exits 1 when the burst is not whole.
//
//   node js_client.js --url http://127.0.0.1:PORT [--count 10000] [--size realistic|small]
//                     [--mode delivered|reparse|decode] [--account ADDRESS] [--timeout SECONDS]
//                     [--warmup N] [--server-pid PID]
//
// --warmup N first receives a burst of N messages for another account, unmeasured, through the
// same handlers, so that the measured burst finds the JIT warm.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const clientModule = path.resolve(__dirname, '..', '..', 'tools', 'devserver', 'node_modules', 'socket.io-client');
const { io } = require(clientModule);

const MODES = ['delivered', 'reparse', 'decode'];

function usage(problem) {
  if (problem) process.stderr.write(`js_client: ${problem}\n`);
  process.stderr.write('usage: node js_client.js --url http://127.0.0.1:PORT [--count N] [--size realistic|small]\n'
    + '                          [--mode delivered|reparse|decode] [--account ADDRESS] [--timeout SECONDS]\n'
    + '                          [--warmup N] [--server-pid PID]\n');
  process.exit(2);
}

function parseOptions(argv) {
  const options = {
    url: '', count: 10000, size: 'realistic', mode: 'reparse', account: 'realtime-bench@example.net', timeout: 600,
    serverPid: 0, warmup: 0,
  };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    const value = argv[i + 1];
    if (name === '--help' || name === '-h') usage();
    if (value === undefined) usage(`${name} needs a value`);
    switch (name) {
      case '--url': options.url = value.replace(/\/+$/, ''); break;
      case '--count': options.count = Number(value); break;
      case '--size': options.size = value; break;
      case '--mode': options.mode = value; break;
      case '--account': options.account = value; break;
      case '--timeout': options.timeout = Number(value); break;
      case '--server-pid': options.serverPid = Number(value); break;
      case '--warmup': options.warmup = Number(value); break;
      default: usage(`unknown option ${name}`);
    }
  }
  if (!options.url) usage('--url is required');
  if (!Number.isInteger(options.count) || options.count < 1 || options.count > 100000) usage('bad --count');
  if (!['realistic', 'small'].includes(options.size)) usage('bad --size');
  if (!MODES.includes(options.mode)) usage('bad --mode');
  if (!(options.timeout > 0)) usage('bad --timeout');
  if (!Number.isInteger(options.warmup) || options.warmup < 0 || options.warmup > 100000) usage('bad --warmup');
  return options;
}

// The server process's CPU time (user + system) in milliseconds from /proc, or -1.
// Clock ticks are 100 per second on every Linux this runs on (USER_HZ).
function processCpuMs(pid) {
  if (!pid) return -1;
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  } catch {
    return -1;
  }
}

// The whole machine's busy and total CPU time in clock ticks, from /proc/stat.
function machineTicks() {
  try {
    const fields = fs.readFileSync('/proc/stat', 'latin1').split('\n')[0].trim().split(/\s+/).slice(1, 9).map(Number);
    const total = fields.reduce((a, b) => a + b, 0);
    return { busy: total - fields[3] - fields[4], total };
  } catch {
    return { busy: 0, total: 0 };
  }
}

async function devRequest(base, route, body) {
  const reply = await fetch(base + route, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`POST ${route} failed: ${reply.status} ${text}`);
  return JSON.parse(text);
}

// What the mode does with one delivered message; returns what is kept in the list.
function handlerFor(mode) {
  if (mode === 'delivered') return (message) => message;
  if (mode === 'reparse') return (message) => JSON.parse(JSON.stringify(message));
  return (message) => {
    const copy = JSON.parse(JSON.stringify(message));
    copy.text_data = Buffer.from(copy.text_data ?? '', 'base64').toString('utf8');
    copy.text_html = Buffer.from(copy.text_html ?? '', 'base64').toString('utf8');
    return copy;
  };
}

async function main() {
  const options = parseOptions(process.argv.slice(2));
  const { token } = await devRequest(options.url, '/__dev/token', {});

  const socket = io(`${options.url}/email`, { auth: { token }, transports: ['websocket'] });
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', (error) => reject(new Error(`connect_error: ${error.message}`)));
  });

  const handle = handlerFor(options.mode);
  let listed = [];
  const timer = setTimeout(() => {
    process.stderr.write(`js_client: timed out with ${listed.length} messages\n`);
    process.exit(1);
  }, options.timeout * 1000);
  let firstAt = -1;
  let finishedAddress = null;
  let done = null;
  socket.on('imported-email', (message) => {
    if (firstAt < 0) firstAt = performance.now();
    listed.push(handle(message));
  });
  socket.on('finished-importing-emails', (address) => {
    finishedAddress = address;
    if (done) done();
  });
  const burst = (count, account) => {
    const finished = new Promise((resolve) => { done = resolve; });
    const reply = devRequest(options.url, '/__dev/realtime/import', { count, account, size: options.size });
    return { finished, reply };
  };

  if (options.warmup > 0) {
    const warmup = burst(options.warmup, `warmup-${options.account}`);
    await warmup.finished;
    await warmup.reply;
    if (listed.length !== options.warmup) throw new Error('the warm-up burst did not arrive whole');
    listed = [];
    firstAt = -1;
    finishedAddress = null;
  }

  const serverBefore = processCpuMs(options.serverPid);
  const machineBefore = machineTicks();
  const cpuBefore = process.cpuUsage();
  const rusageBefore = process.resourceUsage();
  const started = performance.now();
  const measured = burst(options.count, options.account);
  await measured.finished;
  const ended = performance.now();
  const cpu = process.cpuUsage(cpuBefore);
  const rusageAfter = process.resourceUsage();
  const serverAfter = processCpuMs(options.serverPid);
  const machineAfter = machineTicks();
  clearTimeout(timer);
  const reply = await measured.reply;
  socket.disconnect();

  const ids = new Set(listed.map((m) => m._id));
  const whole = listed.length === options.count && ids.size === options.count && finishedAddress === options.account;
  const wallMs = ended - started;
  const cpuMs = (cpu.user + cpu.system) / 1000;
  const n = options.count;
  const serverCpuMs = serverBefore >= 0 && serverAfter >= 0 ? serverAfter - serverBefore : -1;
  const machineTotal = machineAfter.total - machineBefore.total;
  const machineBusyPct = machineTotal > 0 ? (100 * (machineAfter.busy - machineBefore.busy)) / machineTotal : -1;
  const lines = [
    `socket.io-client (node ${process.version}), mode ${options.mode}: ${n} ${options.size} messages`
      + (options.warmup > 0 ? ` (after ${options.warmup} unmeasured)` : ''),
    `  wall ${wallMs.toFixed(1)} ms (first at ${(firstAt - started).toFixed(1)} ms), ${(n / (wallMs / 1000)).toFixed(0)} messages/s`,
    `  CPU ${cpuMs.toFixed(1)} ms (user ${(cpu.user / 1000).toFixed(1)}, system ${(cpu.system / 1000).toFixed(1)}) = ${(cpuMs * 1000 / n).toFixed(1)} us per message, ${(100 * cpuMs / wallMs).toFixed(0)} % of the wall time`,
    `  context switches: ${rusageAfter.voluntaryContextSwitches - rusageBefore.voluntaryContextSwitches} voluntary, ${rusageAfter.involuntaryContextSwitches - rusageBefore.involuntaryContextSwitches} involuntary; peak RSS ${(rusageAfter.maxRSS / 1024).toFixed(0)} MB`,
    `  server: ${Math.round(reply.ms)} ms until the server answered the import request, ${serverCpuMs.toFixed(0)} ms CPU; machine ${machineBusyPct.toFixed(0)} % busy`,
    `  listed ${listed.length} (${ids.size} distinct), finished for ${finishedAddress}: ${whole ? 'complete' : 'INCOMPLETE'}`,
    `RESULT client=js mode=${options.mode} count=${n} wall_ms=${wallMs.toFixed(2)} receive_ms=${(ended - firstAt).toFixed(2)}`
      + ` first_ms=${(firstAt - started).toFixed(2)} cpu_user_ms=${(cpu.user / 1000).toFixed(2)} cpu_sys_ms=${(cpu.system / 1000).toFixed(2)}`
      + ` vcsw=${rusageAfter.voluntaryContextSwitches - rusageBefore.voluntaryContextSwitches}`
      + ` ivcsw=${rusageAfter.involuntaryContextSwitches - rusageBefore.involuntaryContextSwitches}`
      + ` rss_mb=${(rusageAfter.maxRSS / 1024).toFixed(0)} server_emit_ms=${Number(reply.ms).toFixed(1)} complete=${whole ? 1 : 0}`
      + ` server_cpu_ms=${serverCpuMs.toFixed(1)} machine_busy_pct=${machineBusyPct.toFixed(1)}`
      + ` warmup=${options.warmup}`,
  ];
  process.stdout.write(`${lines.join('\n')}\n`);
  process.exitCode = whole ? 0 : 1;
}

main().catch((error) => {
  process.stderr.write(`js_client: ${error.message}\n`);
  process.exit(1);
});
