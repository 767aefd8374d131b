// reportweb started on a free loopback port for the browser tests.
import { spawn } from 'node:child_process';
import net from 'node:net';

function freeTcpPort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

// Starts `program` with `environment` and QV_HTTP_PORT set to a free port,
// hands each child process to `started`, and resolves to the server's base
// URL once it accepts connections. A port found free can be taken again
// before the server binds it (outgoing connections draw their ports from the
// same range); the server then says so and exits, and another port is tried.
// A server that exits for any other reason fails the start.
export async function startReportweb(program, environment, started) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freeTcpPort();
    const child = spawn(program, [], {
      env: { ...environment, QV_HTTP_PORT: String(port) },
      stdio: ['ignore', 'inherit', 'pipe'],
    });
    started(child);
    let refused = false;
    let exited = null;
    child.stderr.on('data', (chunk) => {
      process.stderr.write(chunk);
      if (String(chunk).includes('cannot listen on TCP port')) refused = true;
    });
    // Its last words arrive before 'close' is emitted.
    child.on('close', (code, signal) => { exited = signal ?? code; });
    const deadline = Date.now() + 10000;
    while (!refused && exited === null && !(await accepts(port))) {
      if (Date.now() > deadline) throw new Error('reportweb did not listen');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    if (!refused && exited !== null) throw new Error(`reportweb ended (${exited}) before it listened`);
    if (!refused) return `http://127.0.0.1:${port}`;
    child.kill('SIGKILL');
    if (attempt === 5) throw new Error('reportweb found no free port in 5 attempts');
  }
}
