// The topics' links to the maker's tutorials and documentation, and their
// addresses in the page's language: a tutorial under "/fr/tutoriels/" or
// "/en/tutorials/", a documentation page under "/fr/docs/" or "/en/docs/".

import { MAKER, siteLanguage } from '../maker';
import type { LinkKind, TopicId, TopicLink } from './types';

const link = (id: string, fr: string, en: string): TopicLink => ({ id, kind: id.startsWith('tutorial_') ? 'tutorial' : 'doc', fr, en });

export const TOPIC_LINKS: Record<TopicId, readonly TopicLink[]> = {
  frame: [link('tutorial_frame', 'cadre-du-reseau', 'baseboard'), link('doc_frame', 'conception/cadre-du-reseau', 'designing/baseboard')],
  tracks: [
    link('tutorial_tracks', 'dessiner-plan-de-voies', 'design-track-layout'),
    link('tutorial_flash', 'poser-voies-eclair', 'lay-track-in-a-flash'),
    link('tutorial_flex', 'voie-flexible', 'flexible-track'),
    link('tutorial_levels', 'niveaux-et-rampes', 'levels-and-ramps'),
    link('doc_tracks', 'conception/poser-deplacer', 'designing/place-move-rotate'),
  ],
  turnouts: [
    link('doc_turnout_address', 'infrastructure/configuration-actionneurs', 'infrastructure/actuators-configuration'),
    link('doc_turnout_throw', 'pilotage-manuel/commander-aiguillage', 'manual-control/control-turnout'),
  ],
  rolling: [
    link('tutorial_loco', 'creer-locomotive', 'create-locomotive'),
    link('doc_place_loco', 'materiel-roulant/placer-loco', 'rolling-stock/place-loco'),
    link('doc_compose_train', 'materiel-roulant/composer-train', 'rolling-stock/compose-train'),
  ],
  manual: [
    link('doc_throttle', 'pilotage-manuel/regulateur-vitesse', 'manual-control/throttle'),
    link('doc_emergency', 'pilotage-manuel/coupure-arret-urgence', 'manual-control/power-emergency-stop'),
  ],
  auto: [
    link('tutorial_blocks', 'cantons-et-detecteurs', 'blocks-and-sensors'),
    link('tutorial_travel', 'creer-trajet-automatique', 'create-automatic-travel'),
    link('doc_auto', 'pilotage-automatique/prerequis', 'automatic-control/prerequisites'),
  ],
  scenery: [
    link('tutorial_scenery', 'ajouter-du-decor', 'add-scenery'),
    link('tutorial_relief', 'creer-relief', 'create-relief'),
    link('tutorial_structures', 'ponts-et-tunnels', 'bridges-and-tunnels'),
    link('doc_scenery', 'decor/principe', 'scenery/overview'),
  ],
  real: [
    link('doc_exec_mode', 'materiel/choisir-mode-execution', 'hardware/choose-execution-mode'),
    link('doc_z21', 'materiel/connexion-z21', 'hardware/z21-connection'),
    link('doc_ecos', 'materiel/connexion-ecos', 'hardware/ecos-connection'),
    link('doc_lenz', 'materiel/connexion-lenz', 'hardware/lenz-connection'),
  ],
};

const SECTIONS: Record<'fr' | 'en', Record<LinkKind, string>> = {
  fr: { tutorial: 'tutoriels', doc: 'docs' },
  en: { tutorial: 'tutorials', doc: 'docs' },
};

/** The link's address on the site, French when the page's language starts with "fr". */
export function linkAddress(link: TopicLink, language: string | undefined, site: string = MAKER.guideSite): string {
  const lang = siteLanguage(language);
  return `${site.replace(/\/+$/, '')}/${lang}/${SECTIONS[lang][link.kind]}/${lang === 'fr' ? link.fr : link.en}`;
}
