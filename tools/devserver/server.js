#!/usr/bin/env node
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const USAGE = `usage: node server.js [options]
  --host HOST        address to listen on (default 127.0.0.1)
  --port N           port to listen on, 0 for a free one (default 3000)
  --seed S           seed of the sample mailbox (default 1)
  --messages N       number of sample messages (default 300)
  --now ISO-DATE     moment the sample mailbox is generated around (default: start time)
  --dev-controls     enable the /__dev test endpoints
  --port-file FILE   write the chosen port to FILE once listening
  --new-mail-every SECONDS
                     push a generated new message on /email every SECONDS (default off)
  --quiet            no request log on stderr
  --help             this text
environment: OSTREL_JWT_SECRET signs session tokens (random per start when unset)`;

function parseArgs(argv) {
  const opts = {
    host: '127.0.0.1', port: 3000, seed: 1, messages: 300, now: undefined,
    devControls: false, portFile: null, quiet: false, newMailEvery: 0,
  };
  const valued = new Set(['--host', '--port', '--seed', '--messages', '--now', '--port-file', '--new-mail-every']);
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    let value;
    const eq = arg.indexOf('=');
    if (arg.startsWith('--') && eq !== -1) {
      value = arg.slice(eq + 1);
      arg = arg.slice(0, eq);
    }
    if (valued.has(arg) && value === undefined) {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      value = argv[++i];
    }
    switch (arg) {
      case '--host': opts.host = value; break;
      case '--port': opts.port = nonNegativeInt(arg, value, 65535); break;
      case '--seed': opts.seed = value; break;
      case '--messages': opts.messages = nonNegativeInt(arg, value, 100000); break;
      case '--now':
        if (Number.isNaN(Date.parse(value))) throw new Error(`--now: not a date: ${value}`);
        opts.now = new Date(value);
        break;
      case '--port-file': opts.portFile = value; break;
      case '--new-mail-every': opts.newMailEvery = positiveSeconds(arg, value); break;
      case '--dev-controls': opts.devControls = true; break;
      case '--quiet': opts.quiet = true; break;
      case '--help': case '-h': opts.help = true; break;
      default: throw new Error(`unknown option: ${argv[i]}`);
    }
  }
  return opts;
}

function nonNegativeInt(name, value, max) {
  if (!/^\d+$/.test(value) || Number(value) > max) throw new Error(`${name}: expected an integer from 0 to ${max}, got ${value}`);
  return Number(value);
}

function positiveSeconds(name, value) {
  // Fractions are allowed so a test can ask for a push every 0.2 s; below
  // 0.05 s the pushes would only flood the client.
  if (!/^\d+(\.\d+)?$/.test(value) || Number(value) < 0.05 || Number(value) > 86400) {
    throw new Error(`${name}: expected a number of seconds from 0.05 to 86400, got ${value}`);
  }
  return Number(value);
}

function writePortFile(file, port) {
  // Written beside and renamed, so a reader polling for the file never sees
  // it half written.
  const tmp = path.join(path.dirname(path.resolve(file)), `.${path.basename(file)}.${process.pid}.tmp`);
  fs.writeFileSync(tmp, `${port}\n`);
  fs.renameSync(tmp, file);
}

async function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`${err.message}\n${USAGE}\n`);
    process.exit(2);
  }
  if (opts.help) {
    process.stdout.write(`${USAGE}\n`);
    return;
  }

  // Loaded only now so that a bad command line fails fast.
  const { createDevServer } = require('./src/app');
  const secret = process.env.OSTREL_JWT_SECRET || undefined;
  const log = opts.quiet ? null : (line) => process.stderr.write(`[devserver] ${line}\n`);
  const server = createDevServer({
    seed: opts.seed, messages: opts.messages, now: opts.now, secret, devControls: opts.devControls, log,
    newMailEvery: opts.newMailEvery,
  });

  let address;
  try {
    address = await server.listen(opts.port, opts.host);
  } catch (err) {
    process.stderr.write(`cannot listen on ${opts.host}:${opts.port}: ${err.message}\n`);
    process.exit(1);
  }
  if (opts.portFile) writePortFile(opts.portFile, address.port);
  // Writes to a pipe or file are synchronous on Linux, so this line is out
  // before anything else happens.
  process.stdout.write(`OSTREL_DEVSERVER_LISTENING port=${address.port}\n`);
  if (log) {
    log(`seed=${opts.seed} messages=${server.state.emails.size} dev-controls=${opts.devControls ? 'on' : 'off'}`
      + ` secret=${secret ? 'from OSTREL_JWT_SECRET' : 'random'}`
      + (opts.newMailEvery ? ` new-mail-every=${opts.newMailEvery}s` : ''));
  }

  let stopping = false;
  const stop = (signal) => {
    if (stopping) return;
    stopping = true;
    if (log) log(`${signal}: closing`);
    const force = setTimeout(() => process.exit(1), 3000);
    force.unref();
    server.close().then(() => process.exit(0));
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}

if (require.main === module) main();

module.exports = { parseArgs };
