// The management server panel: only the server paired here may invite
// Orbicon to its link and drive the cameras over it ("/setting"
// getserverpairing, startserverpairing, confirmserverpairing,
// cancelserverpairing, removeserverpairing). Pairing shows a code once; the
// user types it back to confirm, which no other web site can do for them.

import { blocker, call, el, every, gate, report, say, setDisabled, watch } from './orbicon.js';

const kPollMs = 5000;
const panel = { why: 'Connecting to Orbicon…', shown: '', waiting: false };

function showPairing(answer) {
  const paired = answer.Paired;
  el('pair-server').value = paired ? paired.Address : '';
  el('pair-server-row').hidden = !paired;
  el('pair-none').hidden = !!paired;
  setDisabled(el('pair-remove'), panel.why || (paired ? '' : 'No server is paired'));
  const list = Array.isArray(answer.Invitations) ? answer.Invitations : [];
  const key = JSON.stringify(list);
  if (key !== panel.shown) {
    panel.shown = key;
    const rows = list.map((invitation) => {
      const row = document.createElement('tr');
      for (const text of [invitation.Address, invitation.Peer, new Date(invitation.At).toLocaleTimeString()]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      const cell = document.createElement('td');
      const pair = document.createElement('button');
      pair.type = 'button';
      pair.textContent = 'Pair with this server';
      pair.className = 'pair-invitation';
      pair.dataset.address = invitation.Address;
      pair.addEventListener('click', () => {
        el('pair-address').value = invitation.Address;
        startPairing();
      });
      setDisabled(pair, panel.why);
      cell.append(pair);
      row.append(cell);
      return row;
    });
    el('pair-invitation-rows').replaceChildren(...rows);
  }
  el('pair-invitations').hidden = list.length === 0;
  el('pair-no-invitations').hidden = list.length > 0;
  if (!answer.Pending && panel.waiting)
    showCode('');
}

async function readPairing() {
  const r = await call('/setting', { action: 'getserverpairing' }, { expectBody: true });
  if (!r.ok) {
    say('pair-status', 'The pairing could not be read: ' + r.message, 'error');
    return;
  }
  showPairing(r.answer);
}

const poll = every(kPollMs, readPairing, { start: false });

function showCode(code) {
  panel.waiting = !!code;
  el('pair-code-shown').value = code;
  el('pair-code').value = '';
  el('pair-confirm-box').hidden = !code;
  if (code)
    el('pair-code').focus();
}

async function startPairing() {
  const r = await call('/setting', { action: 'startserverpairing', ip: el('pair-address').value.trim() },
                       { expectBody: true });
  if (!r.ok) {
    report('pair-status', r);
    return;
  }
  showCode(r.answer.PairingCode);
  say('pair-status', 'Type the pairing code shown here to confirm the pairing');
}

async function confirmPairing() {
  const r = await call('/setting', { action: 'confirmserverpairing', pairingcode: el('pair-code').value.trim() },
                       { expectBody: true });
  if (r.ok || r.reason === 'NoPairing')
    showCode('');
  report('pair-status', r, 'The server is paired');
  poll.kick();
}

async function cancelPairing() {
  const r = await call('/setting', { action: 'cancelserverpairing' }, { expectBody: true });
  showCode('');
  report('pair-status', r, 'Pairing cancelled');
}

async function removePairing() {
  const r = await call('/setting', { action: 'removeserverpairing' }, { expectBody: true });
  report('pair-status', r, 'The pairing is removed');
  poll.kick();
}

function render() {
  panel.why = blocker({ camera: false, idle: false });
  gate('pairing', panel.why);
  if (panel.why)
    poll.stop();
  else
    poll.start();
}

el('pair-start').addEventListener('click', startPairing);
el('pair-confirm').addEventListener('click', confirmPairing);
el('pair-cancel').addEventListener('click', cancelPairing);
el('pair-remove').addEventListener('click', removePairing);
el('pair-code').addEventListener('keydown', (event) => {
  if (event.key === 'Enter')
    confirmPairing();
});
watch(render);
