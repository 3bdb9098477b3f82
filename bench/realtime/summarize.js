#!/usr/bin/env node
// Reads the RESULT lines that run_realtime_bench.sh collected (one per client run, with the
// 1-minute load average after the run appended) and prints the table: medians per
// client and mode, then the ratios of our client against the JavaScript baseline.
//
//   node summarize.js RESULTS_FILE
'use strict';

const fs = require('node:fs');

function parse(line) {
  const fields = {};
  for (const pair of line.trim().split(/\s+/).slice(1)) {
    const eq = pair.indexOf('=');
    if (eq > 0) fields[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  for (const key of Object.keys(fields)) {
    if (key !== 'client' && key !== 'mode' && fields[key] !== '' && !Number.isNaN(Number(fields[key]))) {
      fields[key] = Number(fields[key]);
    }
  }
  return fields;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function pad(text, width, right = false) {
  const s = String(text);
  return right ? s.padEnd(width) : s.padStart(width);
}

const file = process.argv[2];
if (!file) {
  process.stderr.write('usage: node summarize.js RESULTS_FILE\n');
  process.exit(2);
}
const runs = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith('RESULT ')).map(parse);
if (runs.length === 0) {
  process.stderr.write('summarize: no results\n');
  process.exit(1);
}

// One row per client and mode, in the order they first ran.
const groups = new Map();
for (const run of runs) {
  const key = `${run.client} ${run.mode}`;
  if (!groups.has(key)) groups.set(key, []);
  groups.get(key).push(run);
}

const rows = [];
for (const [key, list] of groups) {
  const count = list[0].count;
  const perRun = list.map((r) => ({
    wallMs: r.wall_ms,
    rate: r.count / (r.wall_ms / 1000),
    receiveRate: r.count / (r.receive_ms / 1000),
    cpuUs: ((r.cpu_user_ms + r.cpu_sys_ms) * 1000) / r.count,
    userUs: (r.cpu_user_ms * 1000) / r.count,
    sysUs: (r.cpu_sys_ms * 1000) / r.count,
    clientBusy: (r.cpu_user_ms + r.cpu_sys_ms) / r.wall_ms,
    serverUs: r.server_cpu_ms >= 0 ? (r.server_cpu_ms * 1000) / r.count : NaN,
    serverBusy: r.server_cpu_ms >= 0 ? r.server_cpu_ms / r.wall_ms : NaN,
    machineBusy: r.machine_busy_pct >= 0 ? r.machine_busy_pct : NaN,
    load: r.load1_after,
    rss: r.rss_mb,
    blocksPerMsg: r.vcsw / r.count,
    complete: r.complete,
  }));
  const m = (field) => median(perRun.map((p) => p[field]));
  rows.push({
    key, client: list[0].client, mode: list[0].mode, count, runs: list.length,
    wallMs: m('wallMs'), rate: m('rate'), receiveRate: m('receiveRate'), cpuUs: m('cpuUs'), userUs: m('userUs'),
    sysUs: m('sysUs'), clientBusy: m('clientBusy'), serverUs: m('serverUs'), serverBusy: m('serverBusy'),
    machineBusy: m('machineBusy'), load: m('load'), rss: m('rss'), blocksPerMsg: m('blocksPerMsg'),
    cpuSpread: [Math.min(...perRun.map((p) => p.cpuUs)), Math.max(...perRun.map((p) => p.cpuUs))],
    rateSpread: [Math.min(...perRun.map((p) => p.rate)), Math.max(...perRun.map((p) => p.rate))],
    complete: perRun.every((p) => p.complete === 1),
  });
}

const label = (row) => (row.client === 'ostrel' ? `ostrel ${row.mode}` : `js ${row.mode}`);
console.log('');
const warmup = runs[0].warmup > 0 ? ` (each after ${runs[0].warmup} unmeasured)` : '';
console.log(`Import burst: ${rows[0].count} messages per run${warmup}; medians of ${rows.map((r) => r.runs).join('/')} runs `
  + '(min-max in brackets)');
console.log('');
const header = [
  pad('client', 18, true), pad('wall ms', 9), pad('msg/s', 7), pad('[min-max]', 13), pad('recv msg/s', 11),
  pad('CPU us/msg', 11), pad('[min-max]', 13), pad('user', 6), pad('sys', 6), pad('client', 7),
  pad('server', 7), pad('server', 7), pad('machine', 8), pad('load', 5), pad('RSS', 5),
];
console.log(header.join(' '));
console.log([
  pad('', 18, true), pad('', 9), pad('', 7), pad('', 13), pad('', 11), pad('', 11), pad('', 13), pad('', 6),
  pad('', 6), pad('busy', 7), pad('us/msg', 7), pad('busy', 7), pad('busy', 8), pad('', 5), pad('MB', 5),
].join(' '));
for (const r of rows) {
  console.log([
    pad(label(r) + (r.complete ? '' : ' (!)'), 18, true),
    pad(r.wallMs.toFixed(0), 9),
    pad(r.rate.toFixed(0), 7),
    pad(`[${r.rateSpread[0].toFixed(0)}-${r.rateSpread[1].toFixed(0)}]`, 13),
    pad(r.receiveRate.toFixed(0), 11),
    pad(r.cpuUs.toFixed(1), 11),
    pad(`[${r.cpuSpread[0].toFixed(0)}-${r.cpuSpread[1].toFixed(0)}]`, 13),
    pad(r.userUs.toFixed(0), 6),
    pad(r.sysUs.toFixed(0), 6),
    pad(`${(100 * r.clientBusy).toFixed(0)}%`, 7),
    pad(Number.isNaN(r.serverUs) ? '-' : r.serverUs.toFixed(0), 7),
    pad(Number.isNaN(r.serverBusy) ? '-' : `${(100 * r.serverBusy).toFixed(0)}%`, 7),
    pad(Number.isNaN(r.machineBusy) ? '-' : `${r.machineBusy.toFixed(0)}%`, 8),
    pad(r.load === undefined ? '-' : r.load.toFixed(1), 5),
    pad(r.rss === undefined ? '-' : r.rss.toFixed(0), 5),
  ].join(' '));
}
console.log('');
console.log('wall: from just before the import request to the last message stored and listed and the end of the');
console.log('import handled (ours) / "finished-importing-emails" received (js). recv msg/s: from the first message');
console.log('instead. CPU: the client process only (getrusage / process.cpuUsage), over the same span. client busy:');
console.log('its CPU over its wall time (100% = one core). server: the development server process\'s CPU over the');
console.log('same span. machine busy: all CPUs of the machine over that span (100% = every core), other work');
console.log('included. load: the 1-minute load average after the run.');

const ours = rows.filter((r) => r.client === 'ostrel');
const js = rows.filter((r) => r.client === 'js');
if (ours.length && js.length) {
  console.log('');
  console.log('Ratios, ours / js (rate: higher is better for ours; CPU per message: lower is better for ours):');
  for (const o of ours) {
    for (const j of js) {
      console.log(`  ${pad(label(o), 16, true)} vs ${pad(label(j), 12, true)}  wall rate x${(o.rate / j.rate).toFixed(2)}`
        + `   CPU per message x${(o.cpuUs / j.cpuUs).toFixed(2)}`
        + ` (messages per CPU second x${(j.cpuUs / o.cpuUs).toFixed(2)})`);
    }
  }
  console.log('');
  console.log('Which figure decides: the server is a peer shared by both clients. A client whose own CPU stays');
  console.log('well below one core while the server is the busier process is waiting for the server, and its');
  console.log('wall rate is the server\'s; on a machine whose every core is busy (other work included) both');
  console.log('wait for the scheduler. In both cases the CPU per message is the comparison. Per row:');
  for (const r of [...ours, ...js]) {
    let verdict;
    if (r.clientBusy >= 0.8) verdict = 'client-bound (its own CPU): compare wall rates';
    else if (r.blocksPerMsg >= 0.9) {
      verdict = `blocks ${r.blocksPerMsg.toFixed(1)} times per message (its own disk flushes): its wall rate is its own`;
    }
    else if (r.machineBusy >= 90) verdict = 'machine saturated: wall rates measure the scheduler, compare CPU per message';
    else if (r.serverBusy >= 0.7 && r.serverBusy > r.clientBusy) verdict = 'server-bound: compare CPU per message';
    else verdict = 'neither side saturated: waiting (network or scheduling); compare CPU per message';
    console.log(`  ${pad(label(r), 18, true)} client ${(100 * r.clientBusy).toFixed(0)}%, server `
      + `${Number.isNaN(r.serverBusy) ? '-' : (100 * r.serverBusy).toFixed(0)}%, machine `
      + `${Number.isNaN(r.machineBusy) ? '-' : r.machineBusy.toFixed(0)}% -> ${verdict}`);
  }
}
