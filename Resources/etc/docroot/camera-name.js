// The camera's name: the name the user gives the current camera ("/setting"
// SetCameraName), kept by Orbicon and shown in the camera list in place of
// the model; an empty name brings the model back.

import { blocker, call, currentCamera, el, gate, refreshCameras, say, watch } from './orbicon.js';

const kMaxName = 64;
const panel = { why: 'Connecting to Orbicon…', camera: '' };

async function rename() {
  const camera = currentCamera();
  if (!camera)
    return;
  const name = el('rename-name').value.trim();
  if (name.length > kMaxName) {
    say('rename-status', `A name has at most ${kMaxName} characters`, 'error');
    return;
  }
  const r = await call('/setting', { action: 'SetCameraName', UVCID: camera.UvcId, CameraName: name },
                       { expectBody: true });
  if (!r.ok) {
    say('rename-status', 'The camera was not renamed: ' + r.message, 'error');
    return;
  }
  await refreshCameras();
  say('rename-status', name ? 'The camera is renamed' : 'The camera is called by its model again');
}

function render(page) {
  panel.why = blocker();
  gate('rename', panel.why);
  const camera = currentCamera();
  // The field follows the camera chosen, not every poll of the list.
  if (camera && panel.camera !== camera.UvcId) {
    panel.camera = camera.UvcId;
    el('rename-name').value = camera.CameraName || '';
    el('rename-model').value = camera.DevType || '';
  }
  if (!camera)
    panel.camera = '';
}

el('rename-save').addEventListener('click', rename);
el('rename-name').addEventListener('keydown', (event) => {
  if (event.key === 'Enter')
    rename();
});
watch(render);
