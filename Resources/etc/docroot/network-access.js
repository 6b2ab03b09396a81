// Access from other computers: whether the application listens on the
// network, and the key a browser there logs in with ("/setting"
// getnetworkaccess, setnetworkaccess, renewloginkey). Only the page on this
// computer is told the key.

import { blocker, call, el, gate, say, watch } from './orbicon.js';

const kRelistenMs = 500; // the application reopens its port after answering

const panel = { why: 'Connecting to Orbicon…', read: false };

function show(state) {
  el('netaccess-enable').checked = state.Enabled === true;
  el('netaccess-key').value = state.LoginKey || '';
  // "192.0.2.7:36680, 198.51.100.4:36680": the same in every language.
  const port = location.port || '80';
  const addresses = (state.IpAddress || '').split(', ').filter(Boolean).map((a) => `${a}:${port}`).join(', ');
  el('netaccess-address').value = addresses || 'No network address now';
}

// The outcome's state shown; false when it failed (its message is shown).
function take(r) {
  if (!r.ok || !r.answer || !r.answer.NetworkAccess) {
    say('netaccess-status', r.message, 'error');
    return false;
  }
  show(r.answer.NetworkAccess);
  return true;
}

async function read() {
  take(await call('/setting', { action: 'getnetworkaccess' }, { expectBody: true }));
}

async function setEnabled(event) {
  const on = event.target.checked;
  const r = await call('/setting', { action: 'setnetworkaccess', enable: on ? '1' : '0' }, { expectBody: true });
  if (!take(r)) {
    event.target.checked = !on;
    return;
  }
  say('netaccess-status', on ? 'Other computers can open this page with the key'
                             : 'Only this computer can open this page');
  // Read again once the application listens anew, so the page shows what holds.
  setTimeout(read, kRelistenMs);
}

async function renew() {
  if (take(await call('/setting', { action: 'renewloginkey' }, { expectBody: true })))
    say('netaccess-status', 'New key made: the old key no longer logs in');
}

function render() {
  panel.why = blocker({ camera: false, idle: false });
  gate('netaccess', panel.why);
  if (!panel.why && !panel.read) {
    panel.read = true;
    read();
  }
}

el('netaccess-enable').addEventListener('change', setEnabled);
el('netaccess-renew').addEventListener('click', renew);
watch(render);
