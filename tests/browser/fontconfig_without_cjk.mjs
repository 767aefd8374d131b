// A fontconfig configuration that shows Chromium the machine's fonts except
// every font for Chinese, Japanese or Korean: pages then look as they do on a
// machine without any CJK font, which is what the page font is for. Give it
// to Chromium as FONTCONFIG_FILE.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function fontconfigWithoutCjk(directory) {
  const file = join(directory, 'fonts-without-cjk.conf');
  const languages = ['zh-tw', 'zh-hk', 'zh-cn', 'ja', 'ko'];
  writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
${languages.map((language) => `    <pattern><patelt name="lang"><string>${language}</string></patelt></pattern>`).join('\n')}
  </rejectfont></selectfont>
</fontconfig>
`);
  return file;
}
