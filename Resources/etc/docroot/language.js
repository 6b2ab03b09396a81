// The page's language: the choice goes to the application ("/setting"
// setweblanguage, kept with the virtual camera's settings) and to this
// browser, and the page's own words are shown in it. Texts the devices or
// the application send (setting names, models) stay as they come.

import { call, el, say } from './orbicon.js';

const kStoreKey = 'orbicon-language';
const kLanguages = { EN: 'en', JP: 'ja', SC: 'zh-Hans', TC: 'zh-Hant' };
const kColumn = { JP: 0, SC: 1, TC: 2 };

// English -> [Japanese, Simplified Chinese, Traditional Chinese].
const kWords = {
  'Orbicon does not answer': ['Orbicon が応答しません', 'Orbicon 无响应', 'Orbicon 無回應'],
  'Connecting…': ['接続中…', '正在连接…', '連線中…'],
  'Working': ['動作中', '运行中', '運作中'],
  'In use on another page': ['別のページで使用中', '正在其他页面使用', '正在其他頁面使用'],
  'Language': ['言語', '语言', '語言'],
  'Language set': ['言語を設定しました', '语言已设置', '語言已設定'],
  'Panels': ['パネル', '面板', '面板'],
  'Cameras': ['カメラ', '摄像机', '攝影機'],
  'Live preview': ['ライブプレビュー', '实时预览', '即時預覽'],
  'Move': ['移動', '移动', '移動'],
  'Presets': ['プリセット', '预置位', '預置位'],
  'Streams': ['ストリーム', '视频流', '串流'],
  'Audio': ['オーディオ', '音频', '音訊'],
  'Settings': ['設定', '设置', '設定'],
  'Camera settings': ['カメラ設定', '摄像机设置', '攝影機設定'],
  'Microphone links': ['マイク連携', '麦克风联动', '麥克風連動'],
  'Network devices': ['ネットワーク機器', '网络设备', '網路裝置'],
  'Diagnostics': ['診断', '诊断', '診斷'],
  'Firmware': ['ファームウェア', '固件', '韌體'],
  'No camera is attached.': ['カメラが接続されていません。', '未连接摄像机。', '未連接攝影機。'],
  'Start': ['開始', '开始', '開始'],
  'Stop': ['停止', '停止', '停止'],
  'Stopped': ['停止しました', '已停止', '已停止'],
  'Live': ['ライブ', '实时', '即時'],
  'Done': ['完了', '完成', '完成'],
  'Quality': ['画質', '画质', '畫質'],
  'Low (640 x 360)': ['低 (640 x 360)', '低 (640 x 360)', '低 (640 x 360)'],
  'Medium (1280 x 720)': ['中 (1280 x 720)', '中 (1280 x 720)', '中 (1280 x 720)'],
  'High (1920 x 1080)': ['高 (1920 x 1080)', '高 (1920 x 1080)', '高 (1920 x 1080)'],
  'No picture: start the video': ['映像なし：ビデオを開始してください', '无画面：请开始视频', '無畫面：請開始視訊'],
  'Picture size': ['画像サイズ', '画面尺寸', '畫面尺寸'],
  'Live picture of the camera': ['カメラのライブ映像', '摄像机实时画面', '攝影機即時畫面'],
  'Hold a button or an arrow key to move the camera; let go to stop. + and − zoom, the digits 0 to 9 recall the presets.': [
    'ボタンか矢印キーを押している間カメラが動き、離すと止まります。+ と − でズーム、数字キー 0〜9 でプリセットを呼び出します。',
    '按住按钮或方向键移动摄像机，松开即停止。+ 和 − 缩放，数字键 0 至 9 调用预置位。',
    '按住按鈕或方向鍵移動攝影機，放開即停止。+ 和 − 縮放，數字鍵 0 至 9 呼叫預置位。'],
  'Up left': ['左上', '左上', '左上'],
  'Up': ['上', '上', '上'],
  'Up right': ['右上', '右上', '右上'],
  'Left': ['左', '左', '左'],
  'Right': ['右', '右', '右'],
  'Down left': ['左下', '左下', '左下'],
  'Down': ['下', '下', '下'],
  'Down right': ['右下', '右下', '右下'],
  'Zoom out': ['ズームアウト', '缩小', '縮小'],
  'Zoom': ['ズーム', '变焦', '變焦'],
  'Zoom in': ['ズームイン', '放大', '放大'],
  'Preset': ['プリセット', '预置位', '預置位'],
  'Store': ['保存', '保存', '儲存'],
  'Recall': ['呼び出し', '调用', '呼叫'],
  'Clear': ['削除', '清除', '清除'],
  'Show the pictures': ['画像を表示', '显示图片', '顯示圖片'],
  'Now': ['現在', '当前', '目前'],
  'Read again': ['再読み込み', '重新读取', '重新讀取'],
  'Virtual stream from a network camera': ['ネットワークカメラからの仮想ストリーム', '来自网络摄像机的虚拟视频流',
                                           '來自網路攝影機的虛擬串流'],
  'Model': ['機種', '型号', '型號'],
  'Address': ['アドレス', '地址', '位址'],
  'Account': ['アカウント', '账户', '帳戶'],
  'Password': ['パスワード', '密码', '密碼'],
  'Smart director': ['スマートディレクター', '智能导播', '智慧導播'],
  'A USB camera is given by its UVC id with no account; a network camera by its address.': [
    'USB カメラは UVC ID で（アカウント不要）、ネットワークカメラはアドレスで指定します。',
    'USB 摄像机用 UVC ID 指定（无需账户），网络摄像机用地址指定。',
    'USB 攝影機以 UVC ID 指定（無需帳戶），網路攝影機以位址指定。'],
  'Layout': ['レイアウト', '布局', '版面配置'],
  'Side by side': ['左右に並べる', '并排', '並排'],
  'Picture in picture, top left': ['ピクチャーインピクチャー（左上）', '画中画（左上）', '子母畫面（左上）'],
  'Picture in picture, top right': ['ピクチャーインピクチャー（右上）', '画中画（右上）', '子母畫面（右上）'],
  'Picture in picture, bottom left': ['ピクチャーインピクチャー（左下）', '画中画（左下）', '子母畫面（左下）'],
  'Picture in picture, bottom right': ['ピクチャーインピクチャー（右下）', '画中画（右下）', '子母畫面（右下）'],
  'Stacked, top': ['重ねる（上）', '堆叠（上）', '堆疊（上）'],
  'Stacked, bottom': ['重ねる（下）', '堆叠（下）', '堆疊（下）'],
  'Stacked, left': ['重ねる（左）', '堆叠（左）', '堆疊（左）'],
  'Stacked, right': ['重ねる（右）', '堆叠（右）', '堆疊（右）'],
  'Keystone correction': ['台形補正', '梯形校正', '梯形校正'],
  'On': ['オン', '开', '開'],
  'Off': ['オフ', '关', '關'],
  'Speaker volume': ['スピーカー音量', '扬声器音量', '揚聲器音量'],
  'Speaker volume value': ['スピーカー音量の値', '扬声器音量值', '揚聲器音量值'],
  'Speaker muted': ['スピーカーミュート', '扬声器静音', '揚聲器靜音'],
  'Microphone muted': ['マイクミュート', '麦克风静音', '麥克風靜音'],
  'Speaker source': ['スピーカー出力先', '扬声器输出', '揚聲器輸出'],
  'Play the sound through': ['音声の出力先', '声音输出到', '聲音輸出到'],
  'Apply': ['適用', '应用', '套用'],
  'Audio test': ['オーディオテスト', '音频测试', '音訊測試'],
  'Record': ['録音', '录音', '錄音'],
  'Stop recording': ['録音停止', '停止录音', '停止錄音'],
  'Play': ['再生', '播放', '播放'],
  'Stop playing': ['再生停止', '停止播放', '停止播放'],
  'Settings page': ['設定ページ', '设置页面', '設定頁面'],
  'Show the settings page': ['設定ページを表示', '显示设置页面', '顯示設定頁面'],
  'Camera command': ['カメラコマンド', '摄像机命令', '攝影機命令'],
  'Channel': ['チャンネル', '通道', '通道'],
  'Selector': ['セレクター', '选择器', '選擇器'],
  'Value': ['値', '值', '值'],
  'Write': ['書き込み', '写入', '寫入'],
  'Read': ['読み取り', '读取', '讀取'],
  'Command result': ['コマンド結果', '命令结果', '命令結果'],
  'Network': ['ネットワーク', '网络', '網路'],
  'Automatic (DHCP)': ['自動 (DHCP)', '自动 (DHCP)', '自動 (DHCP)'],
  'Fixed': ['固定', '固定', '固定'],
  'Mask': ['サブネットマスク', '子网掩码', '子網路遮罩'],
  'Gateway': ['ゲートウェイ', '网关', '閘道'],
  'Application': ['アプリケーション', '应用程序', '應用程式'],
  'Number keys move the camera': ['数字キーでカメラを動かす', '数字键移动摄像机', '數字鍵移動攝影機'],
  'Send usage statistics': ['利用統計を送信', '发送使用统计', '傳送使用統計'],
  'Position': ['位置', '位置', '位置'],
  'Read the position': ['位置を読み取る', '读取位置', '讀取位置'],
  'Factory defaults': ['工場出荷時設定', '出厂设置', '原廠設定'],
  'Keep the network address': ['ネットワークアドレスを保持', '保留网络地址', '保留網路位址'],
  'Keep the password': ['パスワードを保持', '保留密码', '保留密碼'],
  'Reset the camera': ['カメラをリセット', '重置摄像机', '重設攝影機'],
  "A ceiling microphone's channel recalls the camera preset bound to it while someone speaks there.": [
    '天井マイクのチャンネルで誰かが話すと、そのチャンネルに割り当てたカメラのプリセットを呼び出します。',
    '有人在吸顶麦克风的某个通道讲话时，调用绑定到该通道的摄像机预置位。',
    '有人在吸頂麥克風的某個通道講話時，呼叫綁定到該通道的攝影機預置位。'],
  'Name': ['名前', '名称', '名稱'],
  'Trigger time': ['トリガー時間', '触发时间', '觸發時間'],
  'Return after (s)': ['復帰までの秒数', '返回前秒数', '返回前秒數'],
  'Channel presets 1-8': ['チャンネル 1〜8 のプリセット', '通道 1-8 预置位', '通道 1-8 預置位'],
  'Enabled': ['有効', '启用', '啟用'],
  'State': ['状態', '状态', '狀態'],
  'Connected': ['接続済み', '已连接', '已連接'],
  'Not connected': ['未接続', '未连接', '未連接'],
  'No link for this camera.': ['このカメラの連携はありません。', '此摄像机没有联动。', '此攝影機沒有連動。'],
  'New link': ['新しい連携', '新建联动', '新增連動'],
  'Microphone address': ['マイクのアドレス', '麦克风地址', '麥克風位址'],
  'Add the link': ['連携を追加', '添加联动', '新增連動'],
  'Remove all links of this camera': ['このカメラの連携をすべて削除', '删除此摄像机的所有联动', '刪除此攝影機的所有連動'],
  "Network cameras and speakerphones of the maker on this computer's network.": [
    'このコンピューターのネットワーク上にあるメーカーのネットワークカメラとスピーカーフォン。',
    '本机网络上该厂商的网络摄像机和扬声器电话。',
    '本機網路上該廠商的網路攝影機和揚聲器電話。'],
  'Scan the network': ['ネットワークを検索', '扫描网络', '掃描網路'],
  'Stop the scan': ['検索を停止', '停止扫描', '停止掃描'],
  'Kind': ['種類', '类型', '類型'],
  'Use': ['使用', '使用', '使用'],
  'Use as virtual stream': ['仮想ストリームに使う', '用作虚拟视频流', '用作虛擬串流'],
  'No network device has answered.': ['応答したネットワーク機器はありません。', '没有网络设备应答。', '沒有網路裝置回應。'],
  'Management server': ['管理サーバー', '管理服务器', '管理伺服器'],
  'Only the management server paired here may connect to Orbicon and drive its cameras; invitations from any other are refused.': [
    'ここでペアリングした管理サーバーだけが Orbicon に接続してカメラを操作できます。ほかのサーバーからの招待は拒否されます。',
    '只有在此配对的管理服务器才能连接 Orbicon 并操控其摄像机；其他服务器的邀请会被拒绝。',
    '只有在此配對的管理伺服器才能連線 Orbicon 並操控其攝影機；其他伺服器的邀請會被拒絕。'],
  'Paired server': ['ペアリング済みのサーバー', '已配对的服务器', '已配對的伺服器'],
  'No server is paired.': ['ペアリングしたサーバーはありません。', '尚未配对服务器。', '尚未配對伺服器。'],
  'No server is paired': ['ペアリングしたサーバーはありません', '尚未配对服务器', '尚未配對伺服器'],
  'Remove the pairing': ['ペアリングを解除', '解除配对', '解除配對'],
  'Server address': ['サーバーのアドレス', '服务器地址', '伺服器位址'],
  'Pair': ['ペアリング', '配对', '配對'],
  'Pairing code': ['ペアリングコード', '配对码', '配對碼'],
  'Type the pairing code': ['ペアリングコードを入力', '输入配对码', '輸入配對碼'],
  'Confirm': ['確定', '确认', '確認'],
  'Cancel': ['キャンセル', '取消', '取消'],
  'Refused invitations': ['拒否した招待', '已拒绝的邀请', '已拒絕的邀請'],
  'Sender': ['送信元', '发送方', '傳送端'],
  'Time': ['時刻', '时间', '時間'],
  'Pair with this server': ['このサーバーとペアリング', '与此服务器配对', '與此伺服器配對'],
  'No unpaired server has asked to connect.': ['ペアリングしていないサーバーからの接続要求はありません。',
                                               '没有未配对的服务器请求连接。', '沒有未配對的伺服器要求連線。'],
  'Type the pairing code shown here to confirm the pairing': ['ここに表示されたペアリングコードを入力して確定してください',
                                                              '请输入此处显示的配对码以确认配对',
                                                              '請輸入此處顯示的配對碼以確認配對'],
  'The server is paired': ['サーバーとペアリングしました', '服务器已配对', '伺服器已配對'],
  'Pairing cancelled': ['ペアリングを取り消しました', '已取消配对', '已取消配對'],
  'The pairing is removed': ['ペアリングを解除しました', '已解除配对', '已解除配對'],
  'The pairing could not be read: ': ['ペアリングを読み取れませんでした：', '无法读取配对：', '無法讀取配對：'],
  'That is not the address of a server': ['サーバーのアドレスではありません', '这不是服务器的地址', '這不是伺服器的位址'],
  'The pairing code is not the one shown': ['表示されたペアリングコードと違います', '配对码与显示的不一致', '配對碼與顯示的不一致'],
  'No pairing is waiting; start it again': ['待機中のペアリングはありません。もう一度始めてください', '没有等待中的配对，请重新开始',
                                            '沒有等待中的配對，請重新開始'],
  'Device status': ['機器の状態', '设备状态', '裝置狀態'],
  'Attached': ['接続中の機器', '已连接设备', '已連接裝置'],
  'Download the troubleshooting bundle': ['トラブルシューティング情報をダウンロード', '下载故障排除包', '下載疑難排解套件'],
  'Installed': ['インストール済み', '已安装', '已安裝'],
  'Offered': ['提供中', '可用版本', '可用版本'],
  'Update to the offered version': ['提供中のバージョンに更新', '更新到可用版本', '更新到可用版本'],
  'Firmware file': ['ファームウェアファイル', '固件文件', '韌體檔案'],
  'Update from the file': ['ファイルから更新', '从文件更新', '從檔案更新'],
  'Update progress': ['更新の進行状況', '更新进度', '更新進度'],
  'Update progress in per cent': ['更新の進行状況（%）', '更新进度（%）', '更新進度（%）'],
  'Result': ['結果', '结果', '結果'],
  'Access from other computers': ['他のコンピューターからのアクセス', '来自其他计算机的访问', '來自其他電腦的存取'],
  "When this is off, only this computer can open this page. When it is on, other computers on the network can open it at this computer's address after logging in with the key below: whoever has the key can move the cameras, see their pictures and change their settings.": [
    'オフのときは、このコンピューターだけがこのページを開けます。オンのときは、ネットワーク上の他のコンピューターもこのコンピューターのアドレスでこのページを開き、下のキーでログインして使えます。キーを知っている人は誰でもカメラを動かし、映像を見て、設定を変えられます。',
    '关闭时，只有本机可以打开此页面。开启时，网络上的其他计算机可以通过本机地址打开此页面，并用下面的密钥登录：任何拥有该密钥的人都能移动摄像机、查看画面并更改设置。',
    '關閉時，只有本機可以開啟此頁面。開啟時，網路上的其他電腦可以透過本機位址開啟此頁面，並以下方的金鑰登入：任何擁有此金鑰的人都能移動攝影機、觀看畫面並變更設定。'],
  'Let other computers open this page': ['他のコンピューターにこのページを開くことを許可', '允许其他计算机打开此页面', '允許其他電腦開啟此頁面'],
  'Login key': ['ログインキー', '登录密钥', '登入金鑰'],
  "This computer's address": ['このコンピューターのアドレス', '本机地址', '本機位址'],
  'Renew the key': ['キーを更新', '更新密钥', '更新金鑰'],
  'No network address now': ['現在ネットワークアドレスがありません', '当前没有网络地址', '目前沒有網路位址'],
  'Other computers can open this page with the key': ['他のコンピューターはキーでこのページを開けます', '其他计算机可以用密钥打开此页面', '其他電腦可以用金鑰開啟此頁面'],
  'Only this computer can open this page': ['このコンピューターだけがこのページを開けます', '只有本机可以打开此页面', '只有本機可以開啟此頁面'],
  'New key made: the old key no longer logs in': ['新しいキーを作成しました。古いキーではログインできません', '已生成新密钥：旧密钥不能再登录', '已產生新金鑰：舊金鑰無法再登入'],
  'Ready': ['準備完了', '就绪', '就緒'],
  'The video is not running': ['ビデオは停止中です', '视频未运行', '視訊未執行'],
  'Start the video first': ['先にビデオを開始してください', '请先开始视频', '請先開始視訊'],
  'Camera picture': ['カメラ映像', '摄像机画面', '攝影機畫面'],
  'Status picture read': ['ステータス画像を読み込みました', '已读取状态图片', '已讀取狀態圖片'],
  'No status picture for this camera': ['このカメラにはステータス画像がありません', '此摄像机没有状态图片', '此攝影機沒有狀態圖片'],
  'not known yet': ['まだ不明', '尚不知道', '尚不知道'],
  'No scan is running': ['スキャンは実行されていません', '没有正在进行的扫描', '沒有正在進行的掃描'],
  'The address comes from the network (DHCP)': ['アドレスはネットワークから取得されます (DHCP)', '地址由网络分配 (DHCP)', '位址由網路分配 (DHCP)'],
  'Not supported by this camera': ['このカメラは対応していません', '此摄像机不支持', '此攝影機不支援'],
  'Linked': ['連携中', '已联动', '已連動'],
  'Not linked': ['未連携', '未联动', '未連動'],
};

// Texts with a number or a name in them: the pattern, and the text in each
// language with $1, $2... for what the pattern caught (itself translated
// when it is one of the page's words).
const kPatterns = [
  [/^Preset (\d+)$/, ['プリセット $1', '预置位 $1', '預置位 $1']],
  [/^Recall preset (\d+)$/, ['プリセット $1 を呼び出す', '调用预置位 $1', '呼叫預置位 $1']],
  [/^Source (\d+) address$/, ['ソース $1 のアドレス', '源 $1 地址', '來源 $1 位址']],
  [/^Source (\d+) account$/, ['ソース $1 のアカウント', '源 $1 账户', '來源 $1 帳戶']],
  [/^Source (\d+) password$/, ['ソース $1 のパスワード', '源 $1 密码', '來源 $1 密碼']],
  [/^Channel (\d+) preset$/, ['チャンネル $1 のプリセット', '通道 $1 预置位', '通道 $1 預置位']],
  [/^(\d+) speakerphones, (\d+) microphones$/, ['スピーカーフォン $1 台、マイク $2 台', '$1 个扬声器电话，$2 个麦克风', '$1 個揚聲器電話，$2 個麥克風']],
  [/^id (\S+)$/, ['ID $1', 'ID $1', 'ID $1']],
  [/^firmware (\S+)$/, ['ファームウェア $1', '固件 $1', '韌體 $1']],
  [/^Installed (\S+), offered (.+)$/, ['インストール済み $1、提供 $2', '已安装 $1，可提供 $2', '已安裝 $1，可提供 $2']],
  // A message with the system's code after it: the code stays.
  [/^(.+) \(([A-Za-z]+)\)$/, ['$1 ($2)', '$1 ($2)', '$1 ($2)'], (caught) => !!kWords[caught[1]]],
];

const kAttributes = ['aria-label', 'placeholder', 'alt', 'title'];
// What the application or a device wrote is not the page's to translate.
const kForeign = '#settings-page, #camera-list .name, #audio-source, #miclink-model, #netdev-rows td, #netaccess-key, #pair-invitation-rows td:not(:last-child)';
// The page's tests check against the same list.
window.orbiconForeignSelector = kForeign;

let language = kLanguages[localStorage.getItem(kStoreKey)] ? localStorage.getItem(kStoreKey) : 'EN';
const textOriginals = new WeakMap();
const attributeOriginals = new WeakMap();

function inForeign(node) {
  const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  return !element || !!element.closest(kForeign) || element.closest('script, style');
}

function patternOf(text) {
  for (const [pattern, row, when] of kPatterns) {
    const caught = text.match(pattern);
    if (caught && (!when || when(caught)))
      return { caught, row };
  }
  return null;
}

// The parts of a line joined by " · ", each a text of its own.
const kJoint = ' · ';

function translatable(text) {
  if (kWords[text] || patternOf(text))
    return true;
  return text.includes(kJoint) && text.split(kJoint).some((part) => translatable(part));
}

function word(english) {
  if (language === 'EN')
    return english;
  const row = kWords[english];
  if (row)
    return row[kColumn[language]];
  const found = patternOf(english);
  if (found)
    return found.row[kColumn[language]].replace(/\$(\d)/g, (all, n) => word(found.caught[Number(n)] || ''));
  if (english.includes(kJoint))
    return english.split(kJoint).map(word).join(kJoint);
  return english;
}

// What the page last wrote into a text node or an attribute, and the English
// it came from: a value other than the one written is the page's new text.
function translateText(node) {
  const value = node.nodeValue;
  let entry = textOriginals.get(node);
  if (!entry || value !== entry.shown) {
    if (!translatable(value.trim())) {
      textOriginals.delete(node);
      return;
    }
    entry = { original: value };
  }
  const trimmed = entry.original.trim();
  entry.shown = entry.original.replace(trimmed, word(trimmed));
  textOriginals.set(node, entry);
  if (value !== entry.shown)
    node.nodeValue = entry.shown;
}

function translateAttributes(element) {
  const entries = attributeOriginals.get(element) || {};
  for (const name of kAttributes) {
    if (!element.hasAttribute(name))
      continue;
    const value = element.getAttribute(name);
    let entry = entries[name];
    if (!entry || value !== entry.shown) {
      if (!translatable(value)) {
        delete entries[name];
        continue;
      }
      entry = { original: value };
    }
    entry.shown = word(entry.original);
    entries[name] = entry;
    if (value !== entry.shown)
      element.setAttribute(name, entry.shown);
  }
  attributeOriginals.set(element, entries);
}

function translate(root) {
  if (root.nodeType === Node.TEXT_NODE) {
    if (!inForeign(root))
      translateText(root);
    return;
  }
  if (root.nodeType !== Node.ELEMENT_NODE || inForeign(root))
    return;
  translateAttributes(root);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (inForeign(node) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE)
      translateText(node);
    else
      translateAttributes(node);
  }
}

function apply() {
  document.documentElement.lang = kLanguages[language];
  el('language').value = language;
  translate(document.body);
}

async function choose() {
  const chosen = el('language').value;
  const r = await call('/setting', { action: 'setweblanguage', language: chosen }, { expectBody: true });
  if (!r.ok) {
    el('language').value = language;
    say('language-status', 'The language was not set: ' + r.message, 'error');
    return;
  }
  language = chosen;
  localStorage.setItem(kStoreKey, language);
  apply();
  say('language-status', word('Language set'));
}

// Texts the panels put up later are shown in the language too.
new MutationObserver((mutations) => {
  if (language === 'EN')
    return;
  for (const mutation of mutations) {
    if (mutation.type === 'childList') {
      for (const node of mutation.addedNodes)
        translate(node);
    } else if (!inForeign(mutation.target)) {
      // A tooltip or a label set again, a text node's value changed.
      if (mutation.type === 'attributes')
        translateAttributes(mutation.target);
      else
        translateText(mutation.target);
    }
  }
}).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true,
                            attributeFilter: kAttributes });

el('language').addEventListener('change', choose);
apply();
